#include "support/FakeHub.hpp"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel::testing {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

const char* reasonOf(int status) {
    switch (status) {
        case 100: return "Continue";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 206: return "Partial Content";
        case 302: return "Found";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string FakeHub::Request::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}
bool FakeHub::Request::hasHeader(const std::string& name) const { return headers.count(lower(name)) > 0; }

void FakeHub::Reply::setHeader(const std::string& name, const std::string& value) {
    removeHeader(name);
    headers.emplace_back(name, value);
}
void FakeHub::Reply::removeHeader(const std::string& name) {
    std::erase_if(headers, [&](const auto& h) { return lower(h.first) == lower(name); });
}

FakeHub::FakeHub() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("fake hub: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

FakeHub::~FakeHub() {
    stopping_ = true;
    cv_.notify_all();
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
    ::close(listenFd_);
}

std::string FakeHub::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHub::addFile(const std::string& repo, const std::string& path, std::string content) {
    std::lock_guard lock(mutex_);
    repos_[repo][path] = std::move(content);
}

void FakeHub::removeFile(const std::string& repo, const std::string& path) {
    std::lock_guard lock(mutex_);
    repos_[repo].erase(path);
}

void FakeHub::setPageSize(int entries) {
    std::lock_guard lock(mutex_);
    pageSize_ = entries;
}

void FakeHub::setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::string FakeHub::etagOf(const std::string& content) {
    return "\"" + std::to_string(std::hash<std::string>()(content)) + "\"";
}

std::vector<FakeHub::Request> FakeHub::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FakeHub::countRequests(const std::string& pathPart) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : requests_)
        if (r.target.find(pathPart) != std::string::npos) ++n;
    return n;
}

void FakeHub::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void FakeHub::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeHub::serve(int fd) {
    std::string head;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_ && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    if (head.find("\r\n\r\n") == std::string::npos) {
        ::close(fd);
        return;
    }
    Request request;
    {
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        request.method = first.substr(0, sp1);
        request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        // A request through a proxy names the whole address: keep its path.
        if (request.target.rfind("http://", 0) == 0) {
            request.absoluteTarget = request.target;
            const auto slash = request.target.find('/', 7);
            request.target = slash == std::string::npos ? "/" : request.target.substr(slash);
        }
        const auto q = request.target.find('?');
        request.path = percentDecode(request.target.substr(0, q));
        if (q != std::string::npos) request.query = request.target.substr(q + 1);
        std::size_t pos = lineEnd + 2;
        while (pos < head.size()) {
            const auto end = head.find("\r\n", pos);
            if (end == pos || end == std::string::npos) break;
            const std::string line = head.substr(pos, end - pos);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(value.begin());
                request.headers[lower(line.substr(0, colon))] = value;
            }
            pos = end + 2;
        }
    }
    Reply reply = defaultReply(request);
    Script script;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        script = script_;
    }
    if (script) script(request, reply);

    const bool transfer = request.path.find("/resolve/main/") != std::string::npos;
    if (transfer) {
        std::unique_lock lock(mutex_);
        ++openTransfers_;
        int seen = maxConcurrent_.load();
        while (openTransfers_ > seen && !maxConcurrent_.compare_exchange_weak(seen, openTransfers_)) {
        }
        cv_.notify_all();
        if (reply.waitForConcurrent > 0) {
            // Once that many were open together, later answers pass at once.
            cv_.wait_for(lock, std::chrono::seconds(3), [&] {
                return openTransfers_ >= reply.waitForConcurrent || maxConcurrent_.load() >= reply.waitForConcurrent ||
                       stopping_;
            });
        }
    }

    std::string out;
    for (const int status : reply.interim) out += "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n\r\n";
    out += "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [k, v] : reply.headers) {
        out += k + ": " + v + "\r\n";
        if (lower(k) == "content-length") hasLength = true;
    }
    if (!hasLength && !reply.endless) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    std::size_t bodyBytes = reply.body.size();
    if (reply.cutAfter) bodyBytes = std::min(bodyBytes, *reply.cutAfter);
    if (reply.stallAfter) bodyBytes = std::min(bodyBytes, *reply.stallAfter);
    if (request.method == "HEAD") bodyBytes = 0;
    bool transferOpen = transfer;
    auto closeTransfer = [&] {
        if (!transferOpen) return;
        std::lock_guard lock(mutex_);
        --openTransfers_;
        transferOpen = false;
    };
    // A client that fetches one file at a time starts the next as soon as it holds this reply's
    // last byte, so a whole reply is counted closed just before that byte: the next transfer
    // then never seems to overlap it.
    const bool whole = !reply.endless && !reply.cutAfter && !reply.stallAfter;
    bool ok;
    if (whole && bodyBytes > 0) {
        ok = sendAll(fd, out.data(), out.size()) && sendAll(fd, reply.body.data(), bodyBytes - 1);
        closeTransfer();
        ok = ok && sendAll(fd, reply.body.data() + bodyBytes - 1, 1);
    } else if (whole) {
        ok = sendAll(fd, out.data(), out.size() - 1);
        closeTransfer();
        ok = ok && sendAll(fd, out.data() + out.size() - 1, 1);
    } else {
        ok = sendAll(fd, out.data(), out.size()) && sendAll(fd, reply.body.data(), bodyBytes);
    }
    if (ok && reply.endless && !reply.body.empty()) {
        // Until the client hangs up, at most 64 MiB or 10 s.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (std::size_t sent = 0; ok && !stopping_ && sent < (64u << 20) && std::chrono::steady_clock::now() < until;
             sent += reply.body.size())
            ok = sendAll(fd, reply.body.data(), reply.body.size());
    }
    if (ok && reply.stallAfter) {
        // Silent until the client gives up or the hub stops (bounded).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stopping_ && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
            }
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    closeTransfer();
}

FakeHub::Reply FakeHub::defaultReply(const Request& request) const {
    const std::string api = "/api/models/";
    if (request.path.rfind(api, 0) == 0) {
        // /api/models/<org>/<name>/tree/main[/<folder>]
        const std::string rest = request.path.substr(api.size());
        const auto tree = rest.find("/tree/main");
        if (tree != std::string::npos) {
            const std::string repo = rest.substr(0, tree);
            std::string folder = rest.substr(tree + std::string("/tree/main").size());
            if (!folder.empty() && folder.front() == '/') folder.erase(folder.begin());
            return listing(repo, folder, request.query);
        }
    }
    const auto resolve = request.path.find("/resolve/main/");
    if (resolve != std::string::npos && request.path.size() > 1) {
        const std::string repo = request.path.substr(1, resolve - 1);
        const std::string path = request.path.substr(resolve + std::string("/resolve/main/").size());
        return file(repo, path, request);
    }
    Reply r;
    r.status = 404;
    r.body = "{\"error\":\"not found\"}";
    r.setHeader("Content-Type", "application/json");
    return r;
}

FakeHub::Reply FakeHub::listing(const std::string& repo, const std::string& folder, const std::string& query) const {
    std::lock_guard lock(mutex_);
    Reply r;
    r.setHeader("Content-Type", "application/json");
    const auto it = repos_.find(repo);
    if (it == repos_.end()) {
        r.status = 404;
        r.body = "{\"error\":\"Repository not found\"}";
        return r;
    }
    const std::string prefix = folder.empty() ? "" : folder + "/";
    std::vector<nlohmann::json> entries;
    std::set<std::string> folders;
    for (const auto& [path, content] : it->second) {
        if (path.rfind(prefix, 0) != 0) continue;
        const std::string rest = path.substr(prefix.size());
        const auto slash = rest.find('/');
        if (slash == std::string::npos) {
            entries.push_back({{"type", "file"}, {"path", path}, {"size", content.size()}, {"oid", "x"}});
        } else if (folders.insert(rest.substr(0, slash)).second) {
            entries.push_back({{"type", "directory"}, {"path", prefix + rest.substr(0, slash)}, {"oid", "y"}});
        }
    }
    std::size_t cursor = 0;
    if (query.rfind("cursor=", 0) == 0) cursor = std::stoul(query.substr(7));
    std::size_t end = entries.size();
    if (pageSize_ > 0) {
        end = std::min(entries.size(), cursor + static_cast<std::size_t>(pageSize_));
        if (end < entries.size()) {
            const std::string next = baseURL() + "/api/models/" + repo + "/tree/main" + (folder.empty() ? "" : "/" + folder) +
                                     "?cursor=" + std::to_string(end);
            r.setHeader("Link", "<" + next + ">; rel=\"next\"");
        }
    }
    nlohmann::json page = nlohmann::json::array();
    for (std::size_t i = cursor; i < end; ++i) page.push_back(entries[i]);
    r.body = page.dump();
    return r;
}

FakeHub::Reply FakeHub::file(const std::string& repo, const std::string& path, const Request& request) const {
    std::lock_guard lock(mutex_);
    Reply r;
    const auto it = repos_.find(repo);
    const auto f = it == repos_.end() ? decltype(it->second.end()){} : it->second.find(path);
    if (it == repos_.end() || f == it->second.end()) {
        r.status = 404;
        r.body = "Entry not found";
        r.setHeader("Content-Type", "text/plain");
        return r;
    }
    const std::string& content = f->second;
    const std::string etag = etagOf(content);
    r.setHeader("Content-Type", "application/octet-stream");
    r.setHeader("ETag", etag);
    const std::string range = request.header("Range");
    const bool ifRangeMatches = !request.hasHeader("If-Range") || request.header("If-Range") == etag;
    if (range.rfind("bytes=", 0) == 0 && ifRangeMatches) {
        const std::size_t start = std::stoul(range.substr(6));
        if (start >= content.size()) {
            r.status = 416;
            r.body.clear();
            r.setHeader("Content-Range", "bytes */" + std::to_string(content.size()));
            return r;
        }
        r.status = 206;
        r.body = content.substr(start);
        r.setHeader("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(content.size() - 1) + "/" +
                                         std::to_string(content.size()));
        return r;
    }
    r.body = content;
    return r;
}

}  // namespace ostrel::testing
