// What one call costs the process: the call runs in a child process of its own (fork), which
// reports how far its address space and its resident memory grew beyond what they were before
// the call, the processor time the call took, what it returned and the ERROR lines it logged.
// The address space counts every allocation, touched or not (a buffer reserved and never
// filled grows it as much as one filled), so a reservation that the resident size would hide
// shows. Header only; Linux (/proc/self/status, /proc/self/clear_refs) and glibc's allocator.
//
// A forked child's peaks start at its own sizes at the fork, but it inherits the parent's heap,
// whose free chunks (what the parent allocated and freed, resident and mapped) its allocations
// take first, growing neither size: in a test process that built its cases first, tens of MiB.
// So before the call the child takes those chunks for itself (TakeFreeHeap) and resets its
// resident peak (clear_refs 5); the call's allocations come from new memory, as in a fresh
// process, and what stays free in the heaps is added to the address-space growth, which so
// never reads low.
#ifndef SV_TESTS_SUPPORT_LOAD_COST_H
#define SV_TESTS_SUPPORT_LOAD_COST_H

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <algorithm>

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

// Allocates, and keeps, the free chunks of the calling thread's heap (the main one: glibc's
// malloc_info lists its chunks by size under heap 0) and the free end of it, each by a request of
// its own size, largest first, so that none is served from new memory; a few passes take what
// splitting leaves. For a child process that is to measure one call and end: the call's
// allocations then come from new memory, which the address space and the resident size count.
// Returns the bytes still free in the process's heaps (other threads' heaps, crumbs).
inline long long TakeFreeHeap() {
    for (int pass = 0; pass < 8; ++pass) {
        char* text = nullptr;
        std::size_t length = 0;
        FILE* stream = ::open_memstream(&text, &length);
        if (stream == nullptr) break;
        const bool listed = malloc_info(0, stream) == 0;
        std::fclose(stream);
        std::vector<std::pair<std::size_t, std::size_t>> chunks;  // size, count
        if (listed) {
            const char* heap = std::strstr(text, "<heap nr=\"0\">");
            const char* end = heap != nullptr ? std::strstr(heap, "</heap>") : nullptr;
            for (const char* at = heap; at != nullptr && end != nullptr && (at = std::strstr(at, " from=\"")) != nullptr && at < end;
                 ++at) {
                unsigned long long from = 0, to = 0, total = 0, count = 0;
                if (std::sscanf(at, " from=\"%llu\" to=\"%llu\" total=\"%llu\" count=\"%llu\"", &from, &to, &total, &count) == 4)
                    chunks.emplace_back(static_cast<std::size_t>(from & ~7ull), static_cast<std::size_t>(count));
            }
        }
        std::free(text);
        // The heap's free end, then the chunks, largest first; a chunk of S bytes serves S - 8.
        const std::size_t top = mallinfo2().keepcost;
        if (top > 4096) chunks.emplace_back(top - 4096, 1);
        std::sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::size_t taken = 0;
        for (const auto& [size, count] : chunks)
            for (std::size_t i = 0; i < count && size > 64; ++i, ++taken)
                if (std::malloc(size - 8) == nullptr) return -1;
        if (taken == 0) break;
    }
    return static_cast<long long>(mallinfo2().fordblks);
}

inline double CpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace detail

// Runs fn (returning an int) in a child process and reports its cost. The child takes its heap's
// free memory first (TakeFreeHeap), so the growth is the call's own; the child ends with _exit:
// nothing of the test framework runs twice. fn runs on the calling thread of the child, as the
// tests call it: on the main thread, whose heap is the one taken.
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
            const long long freeBytes = detail::TakeFreeHeap();
            // The resident peak from here on (clear_refs 5): the call's own.
            if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
                std::fputs("5", refs);
                std::fclose(refs);
            }
            const long long vmBefore = detail::StatusBytes("VmSize"), rssBefore = detail::StatusBytes("VmRSS");
            const double cpuBefore = detail::CpuSeconds();
            const int result = fn();
            const double cpu = detail::CpuSeconds() - cpuBefore;
            report[0] = result;
            report[1] = freeBytes < 0 ? -1 : detail::StatusBytes("VmPeak") - vmBefore + freeBytes;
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
            cost.bRan = report[1] >= 0;  // -1: the child could not take its free heap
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
