#pragma once

#include <filesystem>
#include <string>

namespace wendlow {

// The application's entry among the programs the desktop starts at login.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool enabled() const = 0;
    // Each returns whether the system took the change.
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;
};

// The XDG autostart entry "$XDG_CONFIG_HOME/autostart/wendlow.desktop" (default
// ~/.config/autostart), starting this program's executable.
class AutostartLoginItem : public LoginItem {
public:
    // `executable` empty: the running program. `file` empty: the standard location.
    explicit AutostartLoginItem(std::filesystem::path executable = {}, std::filesystem::path file = {});

    static std::filesystem::path standardFile();
    // The entry's text (the Exec path quoted as desktop entries require).
    static std::string entryText(const std::string& name, const std::filesystem::path& executable);
    // A path quoted for an Exec line: in double quotes, with " ` $ and \ escaped, "%" doubled
    // and line breaks dropped.
    static std::string quoteExec(const std::string& path);

    bool enabled() const override;
    bool registerItem() override;
    bool unregisterItem() override;
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path executable_;
    std::filesystem::path file_;
};

}  // namespace wendlow
