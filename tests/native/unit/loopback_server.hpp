#pragma once

// A small HTTP/1.1 server on 127.0.0.1 and a free port for tests of the
// native HTTP clients. Each connection's request head is read and handed,
// with its path, to the test's handler, which writes whatever answer the
// case needs (a short body, a stall, a cut connection) straight to the
// socket and returns; the server then closes the connection.

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_server {

// Loops because send may write only part of the data. MSG_NOSIGNAL makes a peer that has gone
// return an error instead of raising SIGPIPE. Returns false on any error or zero-byte send.
inline bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

// Builds a whole response head with the reason phrase X. A client expects exactly `length` body
// bytes after it, so a handler can send fewer to make a short body.
inline std::string head(int status, std::size_t length,
                        std::string_view type = "application/octet-stream") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

class loopback_server {
  public:
    using handler = std::function<void(int fd, const std::string& path)>;

    explicit loopback_server(handler h) : m_handler(std::move(h)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    // Shutting down the listening socket makes the blocked accept4 fail, so serve() returns. The
    // accept thread is joined before the workers because only that thread appends to m_workers.
    ~loopback_server() {
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
        for (auto& t : m_workers) {
            t.join();
        }
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int requests() const { return m_requests; }

  private:
    void serve() {
        for (;;) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            if (m_stopping) {
                ::close(fd);
                return;
            }
            m_workers.emplace_back([this, fd] {
                std::string request;
                char buf[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        ::close(fd);
                        return;
                    }
                    request.append(buf, std::size_t(n));
                }
                // The path is the text between the first two spaces: for "GET /a HTTP/1.1", start
                // is 4 and path is "/a".
                auto start = request.find(' ') + 1;
                std::string path = request.substr(start, request.find(' ', start) - start);
                ++m_requests;
                m_handler(fd, path);
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
            });
        }
    }

    handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
};

} // namespace test_server
