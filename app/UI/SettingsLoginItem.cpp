#include "app/UI/SettingsLoginItem.hpp"

#include "app/Support/Brand.hpp"
#include "app/Support/Log.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace wendlow {

namespace fs = std::filesystem;

AutostartLoginItem::AutostartLoginItem(fs::path executable, fs::path file)
    : executable_(std::move(executable)), file_(file.empty() ? standardFile() : std::move(file)) {
    if (executable_.empty()) {
        std::error_code ec;
        executable_ = fs::read_symlink("/proc/self/exe", ec);
    }
}

fs::path AutostartLoginItem::standardFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (config && *config && fs::path(config).is_absolute()) base = config;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".config";
    else base = ".config";
    return base / "autostart" / "wendlow.desktop";
}

std::string AutostartLoginItem::quoteExec(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        // A lone "%" would start a field code that the desktop replaces.
        if (c == '%') out += '%';
        // A line break would end the entry's line; such a path cannot be started anyway.
        if (c == '\n' || c == '\r') continue;
        out += c;
    }
    out += '"';
    // The key file format escapes backslashes once more.
    std::string escaped;
    for (char c : out) {
        if (c == '\\') escaped += "\\\\";
        else escaped += c;
    }
    return escaped;
}

std::string AutostartLoginItem::entryText(const std::string& name, const fs::path& executable) {
    std::string cleanName;
    for (char c : name) cleanName += (c == '\n' || c == '\r') ? ' ' : c;
    return "[Desktop Entry]\nType=Application\nName=" + cleanName + "\nExec=" + quoteExec(executable.string()) +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool AutostartLoginItem::enabled() const {
    std::ifstream in(file_);
    if (!in) return false;
    std::string line;
    bool hasExec = false;
    while (std::getline(in, line)) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
        if (line.rfind("Exec=", 0) == 0) hasExec = true;
    }
    return hasExec;
}

bool AutostartLoginItem::registerItem() {
    if (executable_.empty()) return false;
    // An entry cannot name a program whose path holds a line break.
    if (executable_.string().find_first_of("\r\n") != std::string::npos) {
        Log::app.error("autostart: the program's path cannot be written into an entry");
        return false;
    }
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    if (ec) {
        Log::app.error("autostart: cannot create %s: %s", file_.parent_path().c_str(), ec.message().c_str());
        return false;
    }
    const fs::path temp = file_.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) {
            Log::app.error("autostart: cannot write %s", temp.c_str());
            return false;
        }
        out << entryText(Brand::name(), executable_);
        out.flush();
        if (!out) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, file_, ec);
    if (ec) {
        Log::app.error("autostart: cannot write %s: %s", file_.c_str(), ec.message().c_str());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool AutostartLoginItem::unregisterItem() {
    std::error_code ec;
    fs::remove(file_, ec);
    if (ec) {
        Log::app.error("autostart: cannot remove %s: %s", file_.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace wendlow
