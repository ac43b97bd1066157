// The only translation unit that talks to libcurl.
#include "speech/Shared/Download/Http.hpp"

#include "platform/Paths.hpp"
#include "speech/Shared/Download/DomainError.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>

namespace ostrel {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string schemeOf(const std::string& url) {
    const auto colon = url.find("://");
    return colon == std::string::npos ? std::string() : lower(url.substr(0, colon));
}

DomainError transportError(CURLcode code, const char* detail) {
    const std::string extra = detail && *detail ? std::string(detail) : std::string(curl_easy_strerror(code));
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return DomainError::url(DomainError::timedOutCode, "The request timed out.");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return DomainError::url(DomainError::cannotFindHostCode, "A server with the specified hostname could not be found.");
        case CURLE_COULDNT_CONNECT:
            return DomainError::url(DomainError::cannotConnectToHostCode, "Could not connect to the server.");
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return DomainError::url(DomainError::networkConnectionLostCode, "The network connection was lost.");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return DomainError::url(DomainError::secureConnectionFailedCode,
                                    "An SSL error has occurred and a secure connection to the server cannot be made.");
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return DomainError::url(DomainError::unsupportedURLCode, "unsupported URL");
        case CURLE_TOO_MANY_REDIRECTS:
            return DomainError::url(-1007, "too many HTTP redirects");
        case CURLE_FILE_COULDNT_READ_FILE:
            return DomainError::url(-1100, "The requested URL was not found on this server.");
        default:
            return DomainError::url(-1, extra);
    }
}

struct Transfer {
    const TransferHandlers* handlers = nullptr;
    bool isHTTP = true;
    bool following = true;
    HttpResponse pending;
    std::optional<HttpResponse> response;
    bool abortedByHandler = false;
    CURL* easy = nullptr;

    void deliver(HttpResponse r) {
        char* effective = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) r.url = effective;
        if (auto len = r.headers.value("Content-Length")) {
            try {
                r.expectedContentLength = std::stoll(trim(*len));
            } catch (...) {
                r.expectedContentLength = -1;
            }
        }
        response = r;
        if (handlers->onResponse && !handlers->onResponse(*response)) abortedByHandler = true;
    }
};

size_t onHeader(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->isHTTP) return n;
    std::string line(buffer, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        t->pending = HttpResponse{};
        const auto sp = line.find(' ');
        if (sp != std::string::npos) t->pending.statusCode = std::atoi(line.c_str() + sp + 1);
        return n;
    }
    if (line.empty()) {
        const int status = t->pending.statusCode;
        if (status >= 100 && status < 200) return n;  // interim answer
        if (status >= 300 && status < 400 && t->following && t->pending.headers.value("Location")) return n;
        if (t->response) return n;
        t->deliver(t->pending);
        return t->abortedByHandler ? 0 : n;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos) t->pending.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->response) {
        // Schemes without a response head (file:) get a plain response at the first chunk.
        HttpResponse r = t->pending;
        r.isHTTP = t->isHTTP;
        t->deliver(r);
        if (t->abortedByHandler) return 0;
    }
    if (t->handlers->onData && !t->handlers->onData(data, n)) {
        t->abortedByHandler = true;
        return 0;
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* control = static_cast<TransferControl*>(user);
    return control && control->isCancelled() ? 1 : 0;
}

}  // namespace

// ---- headers ----

void HttpHeaders::set(const std::string& name, const std::string& value) {
    const std::string key = lower(name);
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const auto& f) { return lower(f.first) == key; }),
                  fields_.end());
    fields_.emplace_back(name, value);
}

void HttpHeaders::add(const std::string& name, const std::string& value) { fields_.emplace_back(name, value); }

std::optional<std::string> HttpHeaders::value(const std::string& name) const {
    const std::string key = lower(name);
    for (const auto& f : fields_)
        if (lower(f.first) == key) return f.second;
    return std::nullopt;
}

// ---- cancellation ----

struct TransferControl::Impl {
    std::mutex mutex;
    CURLM* multi = nullptr;
};

TransferControl::TransferControl() : impl_(std::make_unique<Impl>()) {}
TransferControl::~TransferControl() = default;

void TransferControl::cancel() {
    cancelled_.store(true);
    std::lock_guard lock(impl_->mutex);
    if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

// ---- session ----

TransferTimeouts transferTimeouts(const HttpRequest& request) {
    // Whole seconds; curl reads 0 as "no limit", so a shorter time-out is one second.
    const long seconds = std::max(1L, static_cast<long>(request.timeoutInterval));
    return {seconds, seconds};
}

HttpSession::HttpSession(SessionConfiguration configuration) : configuration_(std::move(configuration)) {}

TransferResult HttpSession::stream(const HttpRequest& request, const TransferHandlers& handlers,
                                   TransferControl* control) const {
    globalInit();
    TransferResult result;
    Transfer t;
    t.handlers = &handlers;
    const std::string scheme = schemeOf(request.url);
    t.isHTTP = scheme == "http" || scheme == "https";

    CURL* easy = curl_easy_init();
    if (!easy) {
        result.error = std::make_exception_ptr(DomainError::url(-1, "cannot create a transfer"));
        return result;
    }
    t.easy = easy;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, configuration_.allowFileScheme ? "http,https,file" : "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    // Custom headers (the bearer token) never follow a redirect to another host.
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (request.method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (request.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    const TransferTimeouts timeouts = transferTimeouts(request);
    if (configuration_.onTransferStart) configuration_.onTransferStart(request, timeouts);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeouts.idleSeconds);

    // Proxies come only from the session configuration, never from curl's own reading
    // of the environment.
    std::string proxy;
    if (const auto& dict = configuration_.connectionProxyDictionary) {
        const std::string prefix = scheme == "https" ? "HTTPS" : "HTTP";
        const auto enabled = dict->find(prefix + "Enable");
        const auto host = dict->find(prefix + "Proxy");
        const auto port = dict->find(prefix + "Port");
        if (enabled != dict->end() && enabled->second == "1" && host != dict->end() && port != dict->end())
            proxy = "http://" + host->second + ":" + port->second;
    }
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());

    curl_slist* headerList = nullptr;
    for (const auto& [name, value] : request.headers.all()) {
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList = curl_slist_append(headerList, line.c_str());
    }
    headerList = curl_slist_append(headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, control);

    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, easy);
    if (control) {
        std::lock_guard lock(control->impl()->mutex);
        control->impl()->multi = multi;
    }
    CURLcode code = CURLE_OK;
    bool cancelled = false;
    for (;;) {
        if (control && control->isCancelled()) {
            cancelled = true;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
                if (msg->msg == CURLMSG_DONE) code = msg->data.result;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 500, nullptr);
    }
    if (control) {
        std::lock_guard lock(control->impl()->mutex);
        control->impl()->multi = nullptr;
    }
    if (code == CURLE_OK && !cancelled && !t.response) {
        // A body-less answer (HEAD, empty file) still has a response.
        HttpResponse r = t.pending;
        r.isHTTP = t.isHTTP;
        t.deliver(r);
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);

    result.response = t.response;
    if (cancelled || (control && control->isCancelled()) || t.abortedByHandler ||
        code == CURLE_ABORTED_BY_CALLBACK) {
        result.error = std::make_exception_ptr(DomainError::url(DomainError::cancelledCode, "cancelled"));
    } else if (code != CURLE_OK) {
        result.error = std::make_exception_ptr(transportError(code, errbuf));
    }
    return result;
}

std::pair<std::string, HttpResponse> HttpSession::data(const HttpRequest& request, std::stop_token stop) const {
    std::string body;
    TransferControl control;
    std::stop_callback onStop(stop, [&] { control.cancel(); });
    TransferHandlers handlers;
    handlers.onData = [&](const char* d, std::size_t n) {
        body.append(d, n);
        return true;
    };
    TransferResult r = stream(request, handlers, &control);
    if (r.error) std::rethrow_exception(r.error);
    if (!r.response) throw DomainError::url(DomainError::badServerResponseCode, "bad server response");
    return {std::move(body), *r.response};
}

std::pair<std::filesystem::path, HttpResponse> HttpSession::download(const HttpRequest& request,
                                                                     std::stop_token stop) const {
    static std::mutex rngMutex;
    static std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t token;
    {
        std::lock_guard lock(rngMutex);
        token = rng();
    }
    char name[64];
    std::snprintf(name, sizeof name, "ostrel-download-%016llx.tmp", static_cast<unsigned long long>(token));
    const auto path = platform::temporaryDirectory() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::filesystem::filesystem_error("cannot create temporary file", path,
                                                      std::make_error_code(std::errc::io_error));
    TransferControl control;
    std::stop_callback onStop(stop, [&] { control.cancel(); });
    bool writeFailed = false;
    TransferHandlers handlers;
    handlers.onData = [&](const char* d, std::size_t n) {
        out.write(d, static_cast<std::streamsize>(n));
        if (!out) writeFailed = true;
        return !writeFailed;
    };
    TransferResult r = stream(request, handlers, &control);
    out.close();
    std::error_code ignored;
    if (writeFailed) {
        std::filesystem::remove(path, ignored);
        throw std::filesystem::filesystem_error("cannot write temporary file", path,
                                                std::make_error_code(std::errc::io_error));
    }
    if (r.error) {
        std::filesystem::remove(path, ignored);
        std::rethrow_exception(r.error);
    }
    if (!r.response) {
        std::filesystem::remove(path, ignored);
        throw DomainError::url(DomainError::badServerResponseCode, "bad server response");
    }
    return {path, *r.response};
}

// ---- addresses ----

std::string urlHost(const std::string& url) {
    globalInit();
    CURLU* u = curl_url();
    std::string host;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
            host = lower(h);
            curl_free(h);
        }
    }
    curl_url_cleanup(u);
    return host;
}

std::string urlPath(const std::string& url) {
    globalInit();
    CURLU* u = curl_url();
    std::string path = "/";
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* p = nullptr;
        if (curl_url_get(u, CURLUPART_PATH, &p, 0) == CURLUE_OK && p) {
            path = p;
            curl_free(p);
        }
    }
    curl_url_cleanup(u);
    return path;
}

bool isParsableURL(const std::string& url) {
    globalInit();
    CURLU* u = curl_url();
    const bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    curl_url_cleanup(u);
    return ok;
}

std::string percentEncodePath(const std::string& path) {
    static const std::string allowed = "-._~!$&'()*+,;=:@/";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || allowed.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace ostrel
