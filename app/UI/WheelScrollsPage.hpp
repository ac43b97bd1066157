#pragma once

class QComboBox;

namespace wendlow {

// A closed drop-down leaves the mouse wheel to the page under it, as desktop settings pages
// do: the wheel scrolls the page and never changes the choice. An open list still scrolls.
void letWheelScrollPage(QComboBox* combo);

}  // namespace wendlow
