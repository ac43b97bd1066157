#include "speech/Shared/Download/HFTreeLister.hpp"

#include "speech/ModelRegistry.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/FileDownloader.hpp"
#include "speech/Shared/Download/HFClient.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger l("HFTreeLister");
    return l;
}

// A folder entry may only be entered when it lies below the folder being listed and
// has no empty, "." or ".." segment, so a listing can never loop back on itself.
bool isNestedFolder(const std::string& parent, const std::string& child) {
    if (child.empty() || child.front() == '/') return false;
    if (!parent.empty() && child.rfind(parent + "/", 0) != 0) return false;
    std::size_t start = 0;
    while (start <= child.size()) {
        const auto slash = child.find('/', start);
        const std::string seg = child.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

struct Budget {
    int pages = 0;
    int files = 0;
};

std::vector<RemoteFile> list(const std::string& repo, const std::string& start, const HFTreeLister::Include& include,
                             const HFTreeLister::Fetch& fetch, int depth, Budget& budget) {
    if (depth > HFTreeLister::maxDepth) {
        logger().error("Listing of " + start + " nests deeper than " + std::to_string(HFTreeLister::maxDepth) +
                       " folders; refusing it.");
        throw DownloadError::invalidResponse();
    }
    const std::string apiPath = start.empty() ? "tree/main" : "tree/main/" + start;
    std::string page = ModelRegistry::apiModels(repo, apiPath);
    std::vector<RemoteFile> result;
    std::set<std::string> requested;
    for (;;) {
        if (!requested.insert(page).second) {
            logger().warning("Pagination cursor for " + (start.empty() ? std::string("repo root") : start) + " repeats " +
                             page + "; stopping after " + std::to_string(requested.size()) + " page(s).");
            return result;
        }
        if (++budget.pages > HFTreeLister::maxPages) {
            logger().error("Listing of " + repo + " exceeds " + std::to_string(HFTreeLister::maxPages) +
                           " pages; refusing it.");
            throw DownloadError::invalidResponse();
        }
        auto [body, response] = fetch(page);
        const int status = response.statusCode;
        if (status == 429 || status == 503) {
            const std::string what = start.empty() ? "listing files" : "listing files in " + start;
            throw DownloadError::rateLimited(status, "Rate limited while " + what + " (HTTP " + std::to_string(status) + ")");
        }
        HFClient::validateJSONResponse(body, start);
        const nlohmann::json json = nlohmann::json::parse(body);
        if (!json.is_array()) throw DownloadError::invalidResponse();
        for (const auto& item : json)
            if (!item.is_object()) throw DownloadError::invalidResponse();
        for (const auto& item : json) {
            const auto path = item.find("path");
            const auto type = item.find("type");
            if (path == item.end() || type == item.end() || !path->is_string() || !type->is_string()) continue;
            const std::string p = path->get<std::string>();
            const std::string t = type->get<std::string>();
            if (t == "directory") {
                if (!include(p, true)) continue;
                if (!isNestedFolder(start, p)) {
                    logger().warning("Skipping listed folder outside " +
                                     (start.empty() ? std::string("repo root") : start) + ": " + p);
                    continue;
                }
                auto nested = list(repo, p, include, fetch, depth + 1, budget);
                result.insert(result.end(), nested.begin(), nested.end());
            } else if (t == "file") {
                if (!include(p, false)) continue;
                std::int64_t size = -1;
                const auto s = item.find("size");
                if (s != item.end() && s->is_number_integer()) size = s->get<std::int64_t>();
                else if (s != item.end() && s->is_number_float()) {
                    const double d = s->get<double>();
                    if (std::isfinite(d) && d == std::floor(d)) size = static_cast<std::int64_t>(d);
                }
                if (++budget.files > HFTreeLister::maxFiles) {
                    const std::string why = "the repository lists more than " + std::to_string(HFTreeLister::maxFiles) +
                                            " files to download; no model set has that many. Check the repository "
                                            "name.";
                    logger().error("Listing of " + repo + " refused: " + why);
                    throw DownloadError::downloadFailed(repo, std::make_exception_ptr(platform::Error(why)));
                }
                result.push_back({p, size});
            }
        }
        auto next = HFClient::nextPageURL(response);
        if (!next) return result;
        page = *next;
    }
}

}  // namespace

std::vector<RemoteFile> HFTreeLister::listTree(const std::string& repoRemotePath, const std::string& startingAt,
                                               const Include& include, const Fetch& fetch) {
    Budget budget;
    return list(repoRemotePath, startingAt, include, fetch, 0, budget);
}

HFTreeLister::Fetch HFTreeLister::fetch(std::shared_ptr<HttpSession> session) {
    return [session](const std::string& url) {
        if (HFClient::offlineMode()) throw DownloadError::networkDisabled("listTree(" + urlPath(url) + ")");
        const HttpRequest request = FileDownloader::hubRequest(url, 1800);
        auto result = session->data(request);
        if (!result.second.isHTTP) throw DownloadError::invalidResponse();
        return result;
    };
}

}  // namespace ostrel
