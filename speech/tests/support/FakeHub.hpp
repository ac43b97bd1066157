#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel::testing {

// A model hub on 127.0.0.1 for tests: serves repository files under
// "/<org>/<name>/resolve/main/<path>" (with ETag, Range and If-Range) and the listing
// under "/api/models/<org>/<name>/tree/main[/<folder>]" (paged with "Link" when a page
// size is set). A script may change any answer: cut or stall a body, another status,
// other headers or body.
class FakeHub {
public:
    struct Request {
        std::string method;
        std::string target;  // path and query
        std::string absoluteTarget;  // the whole address, when the request came as to a proxy
        std::string path;    // decoded path
        std::string query;
        std::map<std::string, std::string> headers;  // lower-case names
        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
    };

    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::optional<std::size_t> cutAfter;    // send this many body bytes, then close
        std::optional<std::size_t> stallAfter;  // send this many body bytes, then go silent
        bool endless = false;  // no Content-Length; the body over and over until the client hangs up (bounded)
        int waitForConcurrent = 0;              // hold the answer until this many transfers are open
        std::vector<int> interim;  // informational answers (1xx) sent, unasked, before this one
        void setHeader(const std::string& name, const std::string& value);
        void removeHeader(const std::string& name);
    };

    // Called for every request with the answer the hub would give; may change it.
    using Script = std::function<void(const Request&, Reply&)>;

    FakeHub();
    ~FakeHub();
    FakeHub(const FakeHub&) = delete;
    FakeHub& operator=(const FakeHub&) = delete;

    std::string baseURL() const;
    int port() const { return port_; }

    void addFile(const std::string& repo, const std::string& path, std::string content);
    void removeFile(const std::string& repo, const std::string& path);
    void setPageSize(int entries);
    void setScript(Script script);
    // A strong ETag of a file's content.
    static std::string etagOf(const std::string& content);

    std::vector<Request> requests() const;
    int countRequests(const std::string& pathPart) const;
    int maxConcurrentTransfers() const { return maxConcurrent_.load(); }
    void clearRequests();

private:
    void acceptLoop();
    void serve(int fd);
    Reply defaultReply(const Request& request) const;
    Reply listing(const std::string& repo, const std::string& folder, const std::string& query) const;
    Reply file(const std::string& repo, const std::string& path, const Request& request) const;

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::vector<std::thread> connections_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::map<std::string, std::string>> repos_;
    int pageSize_ = 0;
    Script script_;
    std::vector<Request> requests_;
    int openTransfers_ = 0;
    std::atomic<int> maxConcurrent_{0};
};

}  // namespace ostrel::testing
