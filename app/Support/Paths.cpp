#include "app/Support/Paths.hpp"

#include "app/Support/Brand.hpp"
#include "platform/Paths.hpp"

namespace wendlow {

namespace fs = std::filesystem;

fs::path Paths::makeSupport(const fs::path& dataHome, const std::string& name) {
    fs::path folder = dataHome / name;
    std::error_code ec;
    fs::create_directories(folder, ec);  // later writes into it report their own errors
    return folder;
}

const fs::path& Paths::support() {
    static const fs::path folder = makeSupport(platform::dataHome(), Brand::name());
    return folder;
}

}  // namespace wendlow
