#pragma once

// A scripted HTTP server on a loopback port for the live client's tests: it
// records every request (head and body, byte for byte) and answers each
// with whatever its script writes to the socket, so a test can send any
// status, header, body, delay or endless stream it needs.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace live_test {

struct recorded_request {
    std::string method;
    std::string target;
    // Header lines as sent, names lower-cased.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) {
                return v;
            }
        }
        return {};
    }
};

class server {
  public:
    // Writes the answer to one request on `fd`; `stopping` turns true when
    // the test ends, for scripts that stream without end.
    using script = std::function<void(int fd, const recorded_request&, const std::atomic<bool>&)>;

    explicit server(script s) : m_script(std::move(s)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { loop(); });
    }

    ~server() {
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::vector<recorded_request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Writes all of `text`, or gives up when the client has gone.
    static bool write_all(int fd, std::string_view text) {
        while (!text.empty()) {
            ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            text.remove_prefix(std::size_t(n));
        }
        return true;
    }

  private:
    void loop() {
        while (!m_stopping) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            serve(fd);
            ::close(fd);
        }
    }

    // One request per connection: the answer is followed by the close.
    void serve(int fd) {
        std::string data;
        std::size_t head_end = std::string::npos;
        char buffer[8192];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto fill = [&]() {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                return std::chrono::steady_clock::now() < deadline && !m_stopping;
            }
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            data.append(buffer, std::size_t(n));
            return true;
        };
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                return;
            }
        }
        recorded_request req;
        std::string head = data.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        std::string start = head.substr(0, line_end);
        req.method = start.substr(0, start.find(' '));
        req.target = start.substr(start.find(' ') + 1);
        req.target = req.target.substr(0, req.target.rfind(' '));
        std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
        while (at < head.size()) {
            std::size_t end = head.find("\r\n", at);
            std::string line = head.substr(at, end == std::string::npos ? end : end - at);
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name) {
                c = char(std::tolower(static_cast<unsigned char>(c)));
            }
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.erase(0, 1);
            }
            req.headers.emplace_back(name, value);
            at = end == std::string::npos ? head.size() : end + 2;
        }
        std::size_t length = 0;
        if (auto cl = req.header("content-length"); !cl.empty()) {
            length = std::stoul(cl);
        }
        std::string rest = data.substr(head_end + 4);
        while (rest.size() < length) {
            std::size_t before = data.size();
            if (!fill()) {
                return;
            }
            rest += data.substr(before);
        }
        req.body = rest.substr(0, length);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(req);
        }
        m_script(fd, req, m_stopping);
    }

    script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<recorded_request> m_requests;
    std::thread m_thread;
};

// An answer with a fixed head and body; `Content-Length` is added unless
// `headers` already says how the body ends.
inline server::script answer(std::string status_line, std::string headers, std::string body) {
    return [=](int fd, const recorded_request&, const std::atomic<bool>&) {
        std::string h = headers;
        if (h.find("Content-Length") == std::string::npos &&
            h.find("Transfer-Encoding") == std::string::npos) {
            h += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        server::write_all(fd, "HTTP/1.1 " + status_line + "\r\n" + h + "Connection: close\r\n\r\n" +
                                  body);
    };
}

// Writes the head of an answer and then holds the connection open without a
// byte of the body, whatever the head declares, until the client gives up
// or the test ends.
inline server::script head_only(std::string status_line, std::string headers) {
    return [=](int fd, const recorded_request&, const std::atomic<bool>& stopping) {
        server::write_all(fd, "HTTP/1.1 " + status_line + "\r\n" + headers + "\r\n");
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buffer[512];
        while (!stopping && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
                return;
            }
        }
    };
}

} // namespace live_test
