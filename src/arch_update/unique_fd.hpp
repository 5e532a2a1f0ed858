#pragma once

// A file descriptor closed when it goes out of scope, on every path.

#include <unistd.h>

namespace arch_update {

class unique_fd {
  public:
    explicit unique_fd(int fd) : m_fd(fd) {}
    ~unique_fd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return m_fd; }

  private:
    int m_fd;
};

} // namespace arch_update
