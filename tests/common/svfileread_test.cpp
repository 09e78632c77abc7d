// Whole-file reads refuse what is not a regular file without waiting on it, and keep to their
// size limit.
#include "svfileread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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
    EXPECT_EQ(ISV_FileReadReason(SV_FILE_READ_E::Ok, 99), "");
}
