#pragma once

#include "app/UI/PackCatalog.hpp"

namespace wendlow {

// The application's word packs as the word-packs section sees them; null in a build
// without the word-pack service.
PackCatalog* appPackCatalog();

}  // namespace wendlow
