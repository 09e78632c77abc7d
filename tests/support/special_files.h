// Paths that are not regular files, for tests of readers and writers that must refuse them
// without waiting: a FIFO, a folder, a socket and a device, each made at a path of the test's
// folder; and a watchdog that ends a wait on a FIFO, so that a reader that does block makes
// its test fail instead of hanging it. Header only.
#ifndef SV_TESTS_SUPPORT_SPECIAL_FILES_H
#define SV_TESTS_SUPPORT_SPECIAL_FILES_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace svtest {

// One kind of path that is not a regular file.
struct SpecialFile {
    const char* kind;  // "fifo", "folder", "socket", "device"
    // Makes it at path; false when it cannot be made here.
    bool (*make)(const std::string& path);
};

inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }
inline bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }
// A bound socket; its descriptor stays open for the life of the test program.
inline bool MakeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}
// The endless device /dev/zero, through a symbolic link at path.
inline bool MakeDevice(const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; }

inline std::vector<SpecialFile> SpecialFiles() {
    return {{"fifo", MakeFifo}, {"folder", MakeFolder}, {"socket", MakeSocket}, {"device", MakeDevice}};
}

// While it lives (and when path is a FIFO), opens it for writing and closes it again once a reader has waited on it
// for longer than the grace period, which ends that reader's wait (it then reads an empty
// file). Fired() tells whether it had to.
class FifoWatchdog {
public:
    explicit FifoWatchdog(const std::string& fifo,
                          std::chrono::milliseconds grace = std::chrono::milliseconds(3000))
        : m_thread([this, fifo, grace] {
              struct stat st;
              if (::lstat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
              const auto end = std::chrono::steady_clock::now() + grace;
              while (!m_stop) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  if (std::chrono::steady_clock::now() < end) continue;
                  // Opens only while a reader waits (without one it fails with ENXIO).
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      m_fired = true;
                      ::close(fd);
                  }
              }
          }) {}
    ~FifoWatchdog() {
        m_stop = true;
        m_thread.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool Fired() const { return m_fired; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_SPECIAL_FILES_H
