#pragma once

// The one owner of a file descriptor: it closes what it holds when it goes,
// on every path. close() reports the close itself, which matters after a
// write (a full disk may only show there).

#include <unistd.h>

#include <utility>

namespace brivanta {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and gives close's result (0, or -1 with errno set).
    int close() {
        const int fd = release();
        return fd < 0 ? 0 : ::close(fd);
    }

private:
    int m_fd = -1;
};

}  // namespace brivanta
