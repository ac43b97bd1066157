#pragma once

#include "platform/Clock.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// Header fields in arrival order; names compare case-insensitively.
class HttpHeaders {
public:
    void set(const std::string& name, const std::string& value);
    void add(const std::string& name, const std::string& value);
    std::optional<std::string> value(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

enum class CachePolicy { useProtocolCachePolicy };

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    HttpHeaders headers;
    double timeoutInterval = 60;  // seconds
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;

    void setValue(const std::string& value, const std::string& field) { headers.set(field, value); }
    std::optional<std::string> value(const std::string& field) const { return headers.value(field); }
};

struct HttpResponse {
    bool isHTTP = true;      // false for a non-HTTP scheme such as file:
    int statusCode = 0;
    std::string url;         // the final address, after redirects
    HttpHeaders headers;
    std::int64_t expectedContentLength = -1;  // -1 when unknown

    std::optional<std::string> value(const std::string& field) const { return headers.value(field); }
};

// The limits a transfer runs under, from its request: the time-out bounds the connection
// and any silence of the peer (an idle time-out, as for a URL session), at least 1 s.
struct TransferTimeouts {
    long connectSeconds = 0;
    long idleSeconds = 0;
};
TransferTimeouts transferTimeouts(const HttpRequest& request);

// Proxy facts per scheme, keyed by the network-proxy key names
// ("HTTPSEnable"/"HTTPSProxy"/"HTTPSPort", "HTTPEnable"/"HTTPProxy"/"HTTPPort").
using ProxyDictionary = std::map<std::string, std::string>;

struct SessionConfiguration {
    std::optional<ProxyDictionary> connectionProxyDictionary;
    // The clock of retry waits and stall watchdogs; the steady clock when empty.
    std::shared_ptr<platform::Clock> clock;
    // Schemes a request may use (redirects always stay on http and https).
    bool allowFileScheme = false;
    // Told each request and the limits its transfer runs under, just before it starts.
    std::function<void(const HttpRequest&, const TransferTimeouts&)> onTransferStart;

    std::shared_ptr<platform::Clock> effectiveClock() const {
        return clock ? clock : platform::Clock::steady();
    }
};

// Cancels one running transfer from any thread; the transfer ends promptly with the
// URL domain's cancellation error.
class TransferControl {
public:
    TransferControl();
    ~TransferControl();
    TransferControl(const TransferControl&) = delete;
    TransferControl& operator=(const TransferControl&) = delete;

    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<Impl> impl_;
};

// Callbacks of one streaming transfer, called on the transferring thread.
struct TransferHandlers {
    // The final response head (after redirects). Return false to cancel the transfer.
    std::function<bool(const HttpResponse&)> onResponse;
    // A chunk of the body. Return false to abort the transfer.
    std::function<bool(const char* data, std::size_t size)> onData;
};

// Outcome of one transfer: the response when one arrived, and the transport error when
// the transfer failed (a DomainError of the URL domain).
struct TransferResult {
    std::optional<HttpResponse> response;
    std::exception_ptr error;
};

// The stand-in for a URL session: carries a configuration and runs requests.
class HttpSession {
public:
    explicit HttpSession(SessionConfiguration configuration = {});

    const SessionConfiguration& configuration() const { return configuration_; }

    // Runs one request to its end, streaming the body to the handlers. Never throws for
    // transport failures; they come back in the result.
    TransferResult stream(const HttpRequest& request, const TransferHandlers& handlers,
                          TransferControl* control = nullptr) const;

    // Loads the whole body. Throws the transport error.
    std::pair<std::string, HttpResponse> data(const HttpRequest& request, std::stop_token stop = {}) const;

    // Loads the body into a new temporary file, which the caller owns. Throws the
    // transport error or the file error.
    std::pair<std::filesystem::path, HttpResponse> download(const HttpRequest& request,
                                                            std::stop_token stop = {}) const;

    // Closes the session for new work once its transfers end (transfers are synchronous,
    // so nothing is left running).
    void finishTasksAndInvalidate() const {}

private:
    SessionConfiguration configuration_;
};

// The host of an http(s) address, lower-cased; empty when it has none.
std::string urlHost(const std::string& url);
// The path of an address (no query), "/" when empty.
std::string urlPath(const std::string& url);
// True when the text parses as an absolute URL with a scheme.
bool isParsableURL(const std::string& url);
// Percent-encodes everything outside the characters allowed in a URL path (slashes stay).
std::string percentEncodePath(const std::string& path);

}  // namespace ostrel
