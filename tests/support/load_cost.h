// What one call costs the process: the call runs in a child process of its own (fork), which
// reports how far its address space and its resident memory grew beyond what they were before
// the call, the processor time the call took, what it returned and the ERROR lines it logged.
// The address space counts every allocation, touched or not (a buffer reserved and never
// filled grows it as much as one filled), so a reservation that the resident size would hide
// shows. Header only; Linux (/proc/self/status).
#ifndef SV_TESTS_SUPPORT_LOAD_COST_H
#define SV_TESTS_SUPPORT_LOAD_COST_H

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "log_capture.h"
#include "svfileread.h"

namespace svtest {

struct CallCost {
    bool bRan = false;               // the child ran the call to its end and reported
    int s32Result = 0;               // what the call returned
    long long s64VmGrowth = 0;       // peak address space during the call minus before it, bytes
    long long s64RssGrowth = 0;      // peak resident memory during the call minus before it, bytes
    double f64CpuSeconds = 0.0;      // user and system time of the call
    std::string strErrors;           // the ERROR lines it logged, one per line
};

namespace detail {

// A field of /proc/self/status in bytes ("VmPeak:   1234 kB"); -1 when missing.
inline long long StatusBytes(const char* field) {
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return -1;
    char line[256];
    long long kb = -1;
    const std::size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
            kb = std::strtoll(line + len + 1, nullptr, 10);
            break;
        }
    std::fclose(file);
    return kb < 0 ? -1 : kb * 1024;
}

inline double CpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace detail

// Runs fn (returning an int) in a child process and reports its cost. A fork's address space
// and resident peaks start at the parent's current sizes, so the growth is the call's own.
// The child ends with _exit: nothing of the test framework runs twice.
template <typename Fn>
CallCost CostOfCall(Fn fn) {
    CallCost cost;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return cost;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return cost;
    }
    if (pid == 0) {
        ::close(fds[0]);
        long long report[4];
        std::string errors;
        {
            LogCapture log;
            const long long vmBefore = detail::StatusBytes("VmSize"), rssBefore = detail::StatusBytes("VmRSS");
            const double cpuBefore = detail::CpuSeconds();
            const int result = fn();
            const double cpu = detail::CpuSeconds() - cpuBefore;
            report[0] = result;
            report[1] = detail::StatusBytes("VmPeak") - vmBefore;
            report[2] = detail::StatusBytes("VmHWM") - rssBefore;
            report[3] = static_cast<long long>(cpu * 1e6);
            for (const LogCapture::Line& line : log.Lines())
                if (line.severity == google::GLOG_ERROR) errors += line.text + "\n";
        }
        const long long length = static_cast<long long>(errors.size());
        const bool ok = ISV_bWriteAll(fds[1], reinterpret_cast<const char*>(report), sizeof report) &&
                        ISV_bWriteAll(fds[1], reinterpret_cast<const char*>(&length), sizeof length) &&
                        ISV_bWriteAll(fds[1], errors.data(), errors.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    long long report[4];
    long long length = 0;
    // Reads exactly size bytes from the child.
    auto readAll = [&fds](void* data, std::size_t size) {
        std::size_t got = 0;
        return ISV_bReadUpTo(fds[0], static_cast<char*>(data), size, &got) && got == size;
    };
    if (readAll(report, sizeof report) && readAll(&length, sizeof length) && length >= 0) {
        cost.strErrors.resize(static_cast<std::size_t>(length));
        if (length == 0 || readAll(&cost.strErrors[0], cost.strErrors.size())) {
            cost.bRan = true;
            cost.s32Result = static_cast<int>(report[0]);
            cost.s64VmGrowth = report[1];
            cost.s64RssGrowth = report[2];
            cost.f64CpuSeconds = 1e-6 * static_cast<double>(report[3]);
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) cost.bRan = false;
    return cost;
}

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_LOAD_COST_H
