#pragma once

#include "speech/Shared/Download/Http.hpp"
#include "speech/Shared/Download/RemoteFile.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// Lists a hub repository's files below a folder, page by page, entering the folders the
// caller's predicate accepts.
class HFTreeLister {
public:
    using Include = std::function<bool(const std::string& path, bool isFolder)>;
    using Fetch = std::function<std::pair<std::string, HttpResponse>(const std::string& url)>;

    // Nesting deeper than this many folders below the start fails the listing.
    static constexpr int maxDepth = 32;
    // More pages than this in one listing (all folders together) fail it.
    static constexpr int maxPages = 10000;
    // More files than this taken from one listing (all folders together) fail it: no
    // model set comes near, and every one of them would be downloaded.
    static constexpr int maxFiles = 10000;

    static std::vector<RemoteFile> listTree(const std::string& repoRemotePath, const std::string& startingAt,
                                            const Include& include, const Fetch& fetch);

    // The fetch function over a session: GET with the bearer token (hub host only).
    static Fetch fetch(std::shared_ptr<HttpSession> session);
};

}  // namespace ostrel
