#pragma once

#include <QByteArray>

#include <utility>

// An open file descriptor that closes itself: what every file function holds its files by.
namespace PosixFile {

// An open file descriptor, closed when it goes out of scope, for paths where the close's result
// does not matter; Release() hands it on.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held, if any, and holds `fd`.
    void Reset(int fd);

private:
    int m_fd;
};

} // namespace PosixFile
