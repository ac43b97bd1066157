#pragma once

#include <string>

namespace wendlow::storelog {

// Lines of the stores in the application's "app" log category.
void error(const std::string& message);
void info(const std::string& message);

}  // namespace wendlow::storelog
