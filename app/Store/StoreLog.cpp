#include "app/Store/StoreLog.hpp"

#include "platform/SystemLog.hpp"

namespace wendlow::storelog {

void error(const std::string& message) {
    platform::SystemLog::shared().log("com.corvenith.wendlow", "app", platform::SystemLog::Level::error, message);
}

void info(const std::string& message) {
    platform::SystemLog::shared().log("com.corvenith.wendlow", "app", platform::SystemLog::Level::info, message);
}

}  // namespace wendlow::storelog
