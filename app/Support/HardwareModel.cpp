#include "app/Support/HardwareModel.hpp"

#include <fstream>
#include <iterator>

namespace wendlow {

std::optional<std::string> Support::hardwareModel(const std::vector<std::filesystem::path>& sources) {
    for (const auto& source : sources) {
        std::ifstream in(source, std::ios::binary);
        if (!in) continue;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) continue;
        const auto last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    }
    return std::nullopt;
}

std::optional<std::string> Support::hardwareModel() {
    return hardwareModel({"/sys/devices/virtual/dmi/id/product_name", "/proc/device-tree/model"});
}

}  // namespace wendlow
