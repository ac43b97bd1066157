#pragma once

#include <filesystem>
#include <string>

namespace wendlow {

// Registers the "wendlow" URL scheme with the desktop: a desktop entry
// "wendlow.desktop" (MimeType x-scheme-handler/wendlow) in $XDG_DATA_HOME/applications,
// and the default handler for the scheme in $XDG_CONFIG_HOME/mimeapps.list.
struct URLSchemeRegistration {
    URLSchemeRegistration() = delete;

    static constexpr const char* desktopFileName = "wendlow.desktop";
    static constexpr const char* mimeType = "x-scheme-handler/wendlow";

    // The desktop entry that starts `executable` with the URL.
    static std::string desktopEntry(const std::filesystem::path& executable, const std::string& name);
    // `path` quoted for an Exec line (quoting and escaping of the desktop entry format).
    static std::string execQuoted(const std::string& path);
    // `text` (a mimeapps.list) with the scheme's default set; other lines kept as they are.
    static std::string withDefaultHandler(const std::string& text);

    // Writes both files when their content differs; returns false when one could not be written.
    static bool install(const std::filesystem::path& executable, const std::string& name,
                        const std::filesystem::path& dataHome, const std::filesystem::path& configHome);
};

}  // namespace wendlow
