#include "app/Store/StoreLog.hpp"

#include "app/Support/Log.hpp"

namespace wendlow::storelog {

void error(const std::string& message) { Log::app.error("%s", message.c_str()); }

void info(const std::string& message) { Log::app.info("%s", message.c_str()); }

}  // namespace wendlow::storelog
