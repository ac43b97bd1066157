#include "app/Store/JSONFile.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace wendlow::JSONFile {

bool save(const nlohmann::json& value, const std::filesystem::path& to) {
    // nlohmann::json objects keep their keys sorted.
    const std::string text = value.dump(2);
    std::error_code ec;
    std::filesystem::create_directories(to.parent_path(), ec);
    const auto tmp = to.string() + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t off = 0; off < text.size();) {
        const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n <= 0) {
            ok = false;
            break;
        }
        off += static_cast<std::size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok || std::rename(tmp.c_str(), to.c_str()) != 0) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace wendlow::JSONFile
