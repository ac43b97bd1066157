#pragma once

#include "speech/Shared/Download/Http.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// How the model hub is spoken to: the shared session, the offline switch, the access
// token, and the readers of hub responses.
class HFClient {
public:
    // The shared session, created on first use with the proxies of the environment.
    static std::shared_ptr<HttpSession> session();
    // Replaces the shared session (tests use it to give the library a virtual clock).
    static void replaceSession(std::shared_ptr<HttpSession> session);

    // The process-wide offline switch; while set, every network path refuses to run.
    static bool offlineMode();
    static void setOfflineMode(bool offline);

    // The first present of "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN".
    static std::optional<std::string> huggingFaceToken();

    // Sets "Authorization: Bearer <token>" when a token exists and the request goes to the
    // hub's own host (the host of the base address). The token never goes anywhere else.
    static void authorize(HttpRequest& request);
    static bool isHubHost(const std::string& url);

    // The "next" target of the response's "Link" header.
    static std::optional<std::string> nextPageURL(const HttpResponse& response);
    // The server's "Retry-After" hint in seconds (a number, or an HTTP date), never negative.
    static std::optional<double> retryAfter(const HttpResponse& response);
    // True when the first 512 bytes begin, after trimming, with an HTML or XML declaration.
    static bool looksLikeHTML(std::string_view body);
    // Throws DownloadError::htmlErrorResponse when a body expected to be JSON is markup.
    static void validateJSONResponse(std::string_view body, const std::string& path);
};

}  // namespace ostrel
