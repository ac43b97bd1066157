#pragma once

#include "app/UI/PackCatalog.hpp"
#include "platform/Defaults.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wendlow::test {

// A word-pack catalogue over two folders and the "packs" preference, for the section's tests.
class FilePackCatalog : public PackCatalog {
public:
    FilePackCatalog(std::filesystem::path builtInFolder, std::filesystem::path importFolder)
        : builtIn_(std::move(builtInFolder)), import_(std::move(importFolder)) {}

    std::vector<Pack> builtIn() override {
        std::vector<Pack> out;
        for (auto [id, name] : {std::pair{"developer-tools", "Developer tools"}, {"internet-slang", "Internet slang"}}) {
            auto file = builtIn_ / (std::string(id) + ".txt");
            if (std::filesystem::exists(file)) out.push_back({id, name, file, terms(file), true});
        }
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
        return out;
    }
    std::vector<Pack> imported() override {
        std::vector<Pack> out;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(import_, ec)) {
            if (e.path().extension() != ".txt") continue;
            const auto name = e.path().stem().string();
            out.push_back({"import:" + name, name, e.path(), terms(e.path()), false});
        }
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
        return out;
    }
    std::vector<std::string> enabledIds() override {
        auto& d = platform::Defaults::standard();
        if (!d.contains("packs")) return {"developer-tools"};
        return d.stringArray("packs");
    }
    Pack importFile(const std::filesystem::path& file) override {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("The file couldn't be opened.");
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        if (!validUTF8(text))
            throw std::runtime_error("The file “" + file.filename().string() +
                                     "” couldn't be opened because the text encoding of its contents can't be "
                                     "determined.");
        std::filesystem::create_directories(import_);
        const auto name = file.stem().string();
        const auto target = import_ / (name + ".txt");
        std::ofstream(target, std::ios::binary) << text;
        auto ids = enabledIds();
        if (std::find(ids.begin(), ids.end(), "import:" + name) == ids.end()) ids.push_back("import:" + name);
        store(ids);
        return {"import:" + name, name, target, terms(target), false};
    }
    void remove(const Pack& pack) override {
        if (pack.builtIn) return;
        std::error_code ec;
        std::filesystem::remove(pack.url, ec);
        auto ids = enabledIds();
        ids.erase(std::remove(ids.begin(), ids.end(), pack.id), ids.end());
        store(ids);
    }
    void setEnabled(const Pack& pack, bool on) override {
        auto ids = enabledIds();
        ids.erase(std::remove(ids.begin(), ids.end(), pack.id), ids.end());
        if (on) ids.push_back(pack.id);
        store(ids);
    }

private:
    static long long terms(const std::filesystem::path& file) {
        std::ifstream in(file);
        long long n = 0;
        for (std::string line; std::getline(in, line);) {
            auto b = line.find_first_not_of(" \t"), e = line.find_last_not_of(" \t");
            if (b == std::string::npos) continue;
            line = line.substr(b, e - b + 1);
            if (line[0] != '#') ++n;
        }
        return n;
    }
    static bool validUTF8(const std::string& s) {
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
            if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
            for (int k = 1; k <= n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
            i += n + 1;
        }
        return true;
    }
    static void store(const std::vector<std::string>& ids) {
        platform::Defaults::standard().set("packs", nlohmann::json(ids));
    }
    std::filesystem::path builtIn_, import_;
};

}  // namespace wendlow::test
