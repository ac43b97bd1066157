#pragma once

#include "app/UI/MainTab.hpp"

namespace wendlow {

// Opens the main window on `tab`: the application delegate creates or raises the window,
// then "wendlow.showTab" switches a window that was already open (it keeps its own page).
void requestPage(MainTab tab);

}  // namespace wendlow
