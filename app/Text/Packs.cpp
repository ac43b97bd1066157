#include "app/Text/Packs.hpp"

#include "app/Support/Paths.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Text/TextTools.hpp"
#include "platform/Defaults.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace wendlow {

namespace fs = std::filesystem;
using namespace text;

namespace {

const std::pair<const char*, const char*> builtInTable[] = {
    {"developer-tools", "Developer tools"},
    {"internet-slang", "Internet slang"},
};

bool validUTF8(const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strFromUTF8WithSub(nullptr, 0, &needed, bytes.data(), static_cast<int32_t>(bytes.size()), U_SENTINEL, nullptr,
                         &status);
    return status != U_INVALID_CHAR_FOUND;
}

std::optional<std::string> readUTF8(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string bytes = ss.str();
    if (!validUTF8(bytes)) return std::nullopt;
    return bytes;
}

bool byName(const Packs::Pack& a, const Packs::Pack& b) { return a.name < b.name; }

void storeEnabled(const std::vector<std::string>& ids) {
    platform::Defaults::standard().set(Prefs::Key::packs, nlohmann::json(ids));
}

std::string describe(const std::string& what, const fs::path& p, int err) {
    return what + " \u201C" + p.filename().string() + "\u201D: " + std::strerror(err);
}

}  // namespace

Packs::Locations Packs::Locations::standard() { return {AppResources::bundle(), Paths::support() / "Packs"}; }

std::vector<std::string> Packs::terms(const fs::path& file) {
    std::vector<std::string> out;
    const auto text = readUTF8(file);
    if (!text) return out;
    for (const auto& piece : split(u(*text), u'\n', false)) {
        UStr line = trimBlank(piece);
        // Files saved with CRLF line ends carry a CR before each line feed.
        while (line.endsWith(UStr(u"\r"))) line = trimBlank(UStr(line, 0, line.length() - 1));
        if (line.isEmpty() || line.startsWith(UStr(u"#"))) continue;
        out.push_back(s8(line));
    }
    return out;
}

std::vector<Packs::Pack> Packs::builtIn(const Locations& where) {
    std::vector<Pack> out;
    if (!where.resources) return out;
    for (const auto& [id, name] : builtInTable) {
        const auto file = where.resources->url(id, "txt", "Packs");
        if (!file) continue;
        out.push_back({id, name, *file, static_cast<int>(terms(*file).size()), true});
    }
    std::sort(out.begin(), out.end(), byName);
    return out;
}

std::vector<Packs::Pack> Packs::imported(const Locations& where) {
    std::vector<Pack> out;
    std::error_code ec;
    fs::directory_iterator it(where.folder, ec);
    if (ec) return out;
    for (const auto& entry : it) {
        const fs::path& p = entry.path();
        if (p.extension() != ".txt") continue;
        const std::string name = p.stem().string();
        out.push_back({"import:" + name, name, p, static_cast<int>(terms(p).size()), false});
    }
    std::sort(out.begin(), out.end(), byName);
    return out;
}

std::vector<std::string> Packs::enabledIds() { return platform::Defaults::standard().stringArray(Prefs::Key::packs); }

Packs::Pack Packs::importFile(const fs::path& file, const Locations& where) {
    std::error_code ec;
    fs::create_directories(where.folder, ec);
    if (ec) throw ImportError(ImportFailure::createFolder, describe("Could not create the folder", where.folder, ec.value()));
    const std::string name = file.filename().stem().string();
    const fs::path destination = where.folder / (name + ".txt");
    const auto text = readUTF8(file);
    if (!text)
        throw ImportError(ImportFailure::read, "The file \u201C" + file.filename().string() +
                                                   "\u201D couldn\u2019t be opened because it isn\u2019t UTF-8 text.");
    const fs::path temporary = where.folder / ("." + name + ".txt.tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << *text;
        out.flush();
        if (!out) {
            const int err = errno;
            fs::remove(temporary, ec);
            throw ImportError(ImportFailure::write, describe("Could not write", destination, err ? err : EIO));
        }
    }
    fs::rename(temporary, destination, ec);
    if (ec) {
        const int err = ec.value();
        fs::remove(temporary, ec);
        throw ImportError(ImportFailure::write, describe("Could not write", destination, err));
    }
    Pack pack{"import:" + name, name, destination, static_cast<int>(terms(destination).size()), false};
    auto ids = enabledIds();
    if (std::find(ids.begin(), ids.end(), pack.id) == ids.end()) {
        ids.push_back(pack.id);
        storeEnabled(ids);
    }
    Index::invalidate(where);
    return pack;
}

void Packs::remove(const Pack& pack, const Locations& where) {
    if (pack.builtIn) return;
    std::error_code ec;
    fs::remove(pack.url, ec);
    auto ids = enabledIds();
    ids.erase(std::remove(ids.begin(), ids.end(), pack.id), ids.end());
    storeEnabled(ids);
    Index::invalidate(where);
}

void Packs::setEnabled(const Pack& pack, bool on, const Locations& where) {
    auto ids = enabledIds();
    ids.erase(std::remove(ids.begin(), ids.end(), pack.id), ids.end());
    if (on) ids.push_back(pack.id);
    storeEnabled(ids);
    Index::invalidate(where);
}

}  // namespace wendlow
