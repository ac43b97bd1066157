#include "support/TestEnvironment.hpp"

#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>

namespace ostrel::testing {

TempHome::TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    for (const char* d : {"home", "data", "config", "cache", "state", "tmp"}) std::filesystem::create_directories(root_ / d);
    env_.push_back(std::make_unique<ScopedEnv>("HOME", (root_ / "home").string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (root_ / "data").string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root_ / "config").string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (root_ / "cache").string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", (root_ / "state").string()));
    env_.push_back(std::make_unique<ScopedEnv>("TMPDIR", (root_ / "tmp").string()));
}

TempHome::~TempHome() {
    env_.clear();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string payload(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>('A' + rng() % 26);
    return s;
}

}  // namespace ostrel::testing
