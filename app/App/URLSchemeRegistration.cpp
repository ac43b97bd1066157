#include "app/App/URLSchemeRegistration.hpp"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace wendlow {

namespace fs = std::filesystem;

std::string URLSchemeRegistration::execQuoted(const std::string& path) {
    // Inside the quotes, ", `, $ and \ take a backslash; then the value as a whole has its
    // backslashes doubled (the string-value escaping of the format); % is doubled for Exec.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string URLSchemeRegistration::desktopEntry(const fs::path& executable, const std::string& name) {
    std::string n;
    for (char c : name) n += c == '\n' ? ' ' : c;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + n + "\n"
           "Comment=Dictation\n"
           "Exec=" + execQuoted(executable.string()) + " %u\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "MimeType=" + std::string(mimeType) + ";\n";
}

std::string URLSchemeRegistration::withDefaultHandler(const std::string& text) {
    const std::string entry = std::string(mimeType) + "=" + desktopFileName;
    std::istringstream in(text);
    std::string line, out;
    bool inDefaults = false, written = false, sawDefaults = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            if (inDefaults && !written) {
                out += entry + "\n";
                written = true;
            }
            inDefaults = line == "[Default Applications]";
            sawDefaults = sawDefaults || inDefaults;
        } else if (inDefaults && line.rfind(std::string(mimeType) + "=", 0) == 0) {
            if (!written) out += entry + "\n";
            written = true;
            continue;
        }
        out += line + "\n";
    }
    if (inDefaults && !written) {
        out += entry + "\n";
        written = true;
    }
    if (!sawDefaults) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "[Default Applications]\n" + entry + "\n";
    }
    return out;
}

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeIfChanged(const fs::path& p, const std::string& content) {
    std::error_code ec;
    if (fs::exists(p, ec) && readAll(p) == content) return true;
    fs::create_directories(p.parent_path(), ec);
    const fs::path tmp = p.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) {
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, p, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec;
}

}  // namespace

bool URLSchemeRegistration::install(const fs::path& executable, const std::string& name, const fs::path& dataHome,
                                    const fs::path& configHome) {
    bool ok = writeIfChanged(dataHome / "applications" / desktopFileName, desktopEntry(executable, name));
    const fs::path list = configHome / "mimeapps.list";
    ok = writeIfChanged(list, withDefaultHandler(readAll(list))) && ok;
    return ok;
}

}  // namespace wendlow
