// A file-size limit for tests of writes that run out of room: files of the process may grow
// only to a given size while a function runs, as on a disk that fills. Header only.
#ifndef SV_TESTS_SUPPORT_FILE_SIZE_LIMIT_H
#define SV_TESTS_SUPPORT_FILE_SIZE_LIMIT_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace svtest {

// Runs fn while files of this process may grow to at most bytes (a write beyond fails with
// EFBIG instead of raising SIGXFSZ); returns what fn returns.
template <typename Fn>
auto WithFileSizeLimit(rlim_t bytes, Fn fn) {
    struct rlimit limit;
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit small = limit;
    small.rlim_cur = bytes;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = fn();
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    signal(SIGXFSZ, previous);
    return result;
}

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_FILE_SIZE_LIMIT_H
