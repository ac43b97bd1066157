#include "app/UI/PackCatalog.hpp"

#include "app/UI/SummaryStats.hpp"

namespace wendlow::PacksText {

std::string countText(long long count) { return SummaryStats::count(count) + " words"; }

}  // namespace wendlow::PacksText
