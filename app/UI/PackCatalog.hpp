#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace wendlow {

// What the word-packs section needs of the word packs: the catalogue of built-in and
// imported packs, the enabled set ("packs" preference), import, removal and switching.
class PackCatalog {
public:
    struct Pack {
        std::string id;  // built-in identifier, or "import:" + name
        std::string name;
        std::filesystem::path url;
        long long count = 0;
        bool builtIn = false;
        bool operator==(const Pack&) const = default;
    };

    virtual ~PackCatalog() = default;
    // Each sorted by name in character-code order.
    virtual std::vector<Pack> builtIn() = 0;
    virtual std::vector<Pack> imported() = 0;
    // The identifiers stored in "packs", in stored order.
    virtual std::vector<std::string> enabledIds() = 0;
    // Copies the chosen file in as a pack and enables it. Throws a std::exception whose
    // what() is the text shown to the user.
    virtual Pack importFile(const std::filesystem::path& file) = 0;
    virtual void remove(const Pack& pack) = 0;
    virtual void setEnabled(const Pack& pack, bool on) = 0;
};

// The rows' texts.
namespace PacksText {
// "1,204 words" (always plural).
std::string countText(long long count);
inline constexpr const char* note =
    "Developer tools is built from Homebrew, PyPI and Wikidata; Internet slang is hand-picked. Files inside the "
    "app, never fetched. A pack only steps in where the model was unsure of a word.";
}  // namespace PacksText

}  // namespace wendlow
