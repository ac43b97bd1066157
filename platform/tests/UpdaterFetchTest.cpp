// The updater's real downloads, against a small web server on the loopback interface.
#include "platform/Updater.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

using namespace platform;

namespace updater_fetch_test {

// Answers GET requests: "/file" with a body, "/hop/N" with a redirect to "/hop/N-1" ("/hop/0"
// is the body), "/elsewhere" with a redirect to a file address, anything else with 404.
class LoopbackWebServer {
public:
    LoopbackWebServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackWebServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_; }

    static std::string body() {
        std::string b;
        for (int i = 0; i < 70000; ++i) b += static_cast<char>(i * 7 % 251);
        return b;
    }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::string request;
            char buf[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            ++requests_;
            const auto start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            std::string response;
            if (path == "/file" || path == "/hop/0") {
                const auto b = body();
                response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(b.size()) +
                           "\r\nConnection: close\r\n\r\n" + b;
            } else if (path.rfind("/hop/", 0) == 0) {
                const int n = std::stoi(path.substr(5));
                response = "HTTP/1.1 302 Found\r\nLocation: /hop/" + std::to_string(n - 1) +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else if (path == "/elsewhere") {
                response = "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n"
                           "Connection: close\r\n\r\n";
            } else {
                response = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
            }
            for (std::size_t off = 0; off < response.size();) {
                const ssize_t n = ::write(fd, response.data() + off, response.size() - off);
                if (n <= 0) break;
                off += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace updater_fetch_test

using updater_fetch_test::LoopbackWebServer;

TEST(UpdaterFetch, DownloadsTheWholeBodyAndFollowsAFewRedirects) {
    LoopbackWebServer server;
    const auto fetch = Updater::curlFetch();
    const auto expected = LoopbackWebServer::body();
    const auto got = fetch(server.url("/file"));
    EXPECT_EQ(std::string(got.begin(), got.end()), expected);
    const auto redirected = fetch(server.url("/hop/5"));
    EXPECT_EQ(std::string(redirected.begin(), redirected.end()), expected) << "five redirects are followed";
    EXPECT_THROW(fetch(server.url("/hop/6")), std::exception) << "a sixth is one too many";
}

TEST(UpdaterFetch, ErrorsAndOtherSchemesThrowInsteadOfReturningABody) {
    LoopbackWebServer server;
    const auto fetch = Updater::curlFetch();
    try {
        fetch(server.url("/missing"));
        ADD_FAILURE() << "a 404 page was returned as the download";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
    EXPECT_THROW(fetch(server.url("/elsewhere")), std::exception) << "a redirect may not leave the web";
    EXPECT_THROW(fetch("file:///etc/hostname"), std::exception);
    EXPECT_THROW(fetch("http://127.0.0.1:1/nothing-listens"), std::exception);
}
