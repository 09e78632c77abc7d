// Whole-file reads refuse what is not a regular file without waiting on it, and keep to their
// size limit.
#include "svfileread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "load_cost.h"
#include "special_files.h"
#include "temp_dir.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(FileRead, ReadsARegularFileWholeThroughLinks) {
    svtest::TempDir dir;
    const std::string bytes("a\0b\xff", 4);
    WriteFile(dir.File("f"), bytes);
    ASSERT_EQ(::symlink("f", dir.File("link").c_str()), 0);
    WriteFile(dir.File("empty"), "");
    for (const char* name : {"f", "link"}) {
        std::string out = "stale";
        EXPECT_EQ(ISV_ReadRegularFile(dir.File(name).c_str(), 4, &out), SV_FILE_READ_E::Ok) << name;
        EXPECT_EQ(out, bytes) << name;
    }
    std::string out = "stale";
    EXPECT_EQ(ISV_ReadRegularFile(dir.File("empty").c_str(), 4, &out), SV_FILE_READ_E::Ok);
    EXPECT_EQ(out, "");
}

TEST(FileRead, RefusesWhatIsNotARegularFileWithoutWaiting) {
    svtest::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", dir.File("to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("missing", dir.File("dangling").c_str()), 0);
    ASSERT_TRUE(svtest::MakeSocket(dir.File("sock")));

    const struct {
        std::string path;
        SV_FILE_READ_E expected;
    } cases[] = {
        {dir.File("fifo"), SV_FILE_READ_E::NotRegular},     // no writer: a plain open waits for ever
        {dir.File("to-fifo"), SV_FILE_READ_E::NotRegular},  // a link to one
        {dir.File("sock"), SV_FILE_READ_E::NotRegular},
        {dir.path().string(), SV_FILE_READ_E::NotRegular},
        {"/dev/zero", SV_FILE_READ_E::NotRegular},          // a device that never ends
        {dir.File("missing"), SV_FILE_READ_E::NotOpened},
        {dir.File("dangling"), SV_FILE_READ_E::NotOpened},
        {"", SV_FILE_READ_E::NotOpened},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(ISV_ReadRegularFile(c.path.c_str(), 1 << 20, &out), c.expected) << c.path;
        EXPECT_EQ(out, "") << c.path;
    }
    std::string out;
    EXPECT_EQ(ISV_ReadRegularFile(nullptr, 1, &out), SV_FILE_READ_E::NotOpened);
}

TEST(FileRead, KeepsToTheLimit) {
    svtest::TempDir dir;
    WriteFile(dir.File("f"), std::string(100, 'x'));
    std::string out;
    EXPECT_EQ(ISV_ReadRegularFile(dir.File("f").c_str(), 100, &out), SV_FILE_READ_E::Ok);
    EXPECT_EQ(out.size(), 100u);
    EXPECT_EQ(ISV_ReadRegularFile(dir.File("f").c_str(), 99, &out), SV_FILE_READ_E::TooLarge);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ISV_FileReadReason(SV_FILE_READ_E::TooLarge, 99), "larger than 99 bytes");
    EXPECT_EQ(ISV_FileReadReason(SV_FILE_READ_E::NotRegular, 99), "not a regular file");
    EXPECT_EQ(ISV_FileReadReason(SV_FILE_READ_E::Changing, 99), "changed while it was read");
    EXPECT_EQ(ISV_FileReadReason(SV_FILE_READ_E::Ok, 99), "");
}

// A file may hold more than its size says: those of /proc say 0, and a file being written grows
// while it is read. It is read whole, or refused as too large or as changing, and never holds
// more than the limit, a byte and a read block of 64 KiB; a reader that grew its buffer by
// doubling held 1.5 to 2 times the limit before it refused such a file. /proc/kallsyms says 0
// and holds some MiB, a limit of three quarters of that makes it too large for certain; the
// growing file is appended to by a writer thread of this process (the call runs in a child of
// it) while the call runs, up to 4 times the limit, so it is read whole or refused either way.
TEST(FileRead, AFileLongerThanItsSizeSaysIsReadWholeOrRefusedWithinTheLimit) {
    constexpr size_t kGrowingLimit = 16u << 20;
    std::string symbols;
    {
        std::ifstream in("/proc/kallsyms", std::ios::binary);
        symbols.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(symbols.size(), 1u << 20) << "/proc/kallsyms";
    svtest::TempDir dir;
    const std::string growing = dir.File("growing");
    WriteFile(growing, std::string(1 << 20, 'g'));
    std::atomic<bool> stop(false);
    std::thread writer([&] {
        const int fd = ::open(growing.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return;
        const std::string chunk(1 << 20, 'g');
        for (size_t written = chunk.size(); !stop && written < 4 * kGrowingLimit; written += chunk.size())
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
        ::close(fd);
    });
    enum Outcome { kWhole = 1, kWrongBytes, kTooLarge, kChanging, kOther };
    const struct {
        std::string path;
        size_t limit;
        std::vector<int> outcomes;  // those it may have
    } cases[] = {
        {"/proc/kallsyms", symbols.size() / 4 * 3, {kTooLarge}},
        {"/proc/self/status", 1 << 20, {kWhole}},  // says 0, holds a few KiB
        {growing, kGrowingLimit, {kWhole, kTooLarge, kChanging}},
    };
    for (const auto& c : cases) {
        const svtest::CallCost cost = svtest::CostOfCall([&c] {
            std::string out;
            switch (ISV_ReadRegularFile(c.path.c_str(), c.limit, &out)) {
                case SV_FILE_READ_E::Ok: {
                    const bool bytes = c.path == "/proc/self/status" ? out.compare(0, 5, "Name:") == 0
                                                                      : out.find_first_not_of('g') == std::string::npos;
                    return !out.empty() && out.size() <= c.limit && bytes ? kWhole : kWrongBytes;
                }
                case SV_FILE_READ_E::TooLarge: return out.empty() ? kTooLarge : kOther;
                case SV_FILE_READ_E::Changing: return out.empty() ? kChanging : kOther;
                default: return kOther;
            }
        });
        ASSERT_TRUE(cost.bRan) << c.path;
        EXPECT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), cost.s32Result), c.outcomes.end())
            << c.path << ": outcome " << cost.s32Result;
        // The limit, a byte, the block and 1 MiB of slack. AddressSanitizer keeps freed buffers
        // mapped for a while, so there the buffers of all three reads may count.
        long long bound = static_cast<long long>(c.limit) + 1 + (64 << 10) + (1 << 20);
#if defined(__SANITIZE_ADDRESS__)
        bound += 2 * (static_cast<long long>(c.limit) + 1);
#endif
        EXPECT_LE(cost.s64VmGrowth, bound) << c.path;
    }
    stop = true;
    writer.join();
}
