#include "app/UI/AppPackCatalog.hpp"

#if __has_include("app/Text/Packs.hpp")
#include "app/Text/Packs.hpp"

namespace wendlow {

namespace {

PackCatalog::Pack toView(const Packs::Pack& p) { return {p.id, p.name, p.url, p.count, p.builtIn}; }

Packs::Pack fromView(const PackCatalog::Pack& p) {
    Packs::Pack out;
    out.id = p.id;
    out.name = p.name;
    out.url = p.url;
    out.count = static_cast<decltype(out.count)>(p.count);
    out.builtIn = p.builtIn;
    return out;
}

std::vector<PackCatalog::Pack> toView(const std::vector<Packs::Pack>& list) {
    std::vector<PackCatalog::Pack> out;
    for (const auto& p : list) out.push_back(toView(p));
    return out;
}

class AppPacks final : public PackCatalog {
public:
    std::vector<Pack> builtIn() override { return toView(Packs::builtIn()); }
    std::vector<Pack> imported() override { return toView(Packs::imported()); }
    std::vector<std::string> enabledIds() override { return Packs::enabledIds(); }
    Pack importFile(const std::filesystem::path& file) override { return toView(Packs::importFile(file)); }
    void remove(const Pack& pack) override { Packs::remove(fromView(pack)); }
    void setEnabled(const Pack& pack, bool on) override { Packs::setEnabled(fromView(pack), on); }
};

}  // namespace

PackCatalog* appPackCatalog() {
    static AppPacks packs;
    return &packs;
}

}  // namespace wendlow

#else

namespace wendlow {
PackCatalog* appPackCatalog() { return nullptr; }
}  // namespace wendlow

#endif
