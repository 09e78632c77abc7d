// Temporary folders of the tests and whole-file access: a fresh folder removed with everything
// in it, a fixture that runs each test in such a folder as its working directory (for code
// that writes beside the caller), and a file's bytes as text. Header only.
#ifndef SV_TESTS_SUPPORT_TEMP_DIR_H
#define SV_TESTS_SUPPORT_TEMP_DIR_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <system_error>

namespace svtest {

// A fresh folder "<prefix>-XXXXXX" under the system's temporary folder, removed with everything
// in it. A folder that cannot be made fails the test.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "svtest") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        const char* made = mkdtemp(&pattern[0]);
        EXPECT_NE(made, nullptr) << pattern;
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Path of the entry `name` inside the folder.
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }
    // Names of the folder's entries, sorted.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

private:
    std::filesystem::path m_path;
};

// Runs each test in a fresh temporary working directory and restores the old one afterwards.
class InTempWorkingDir : public ::testing::Test {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        m_dir = std::make_unique<TempDir>("svtest-cwd");
        ASSERT_TRUE(std::filesystem::is_directory(m_dir->path()));
        std::filesystem::current_path(m_dir->path());
    }
    void TearDown() override {
        std::filesystem::current_path(m_old);
        m_dir.reset();
    }

private:
    std::filesystem::path m_old;
    std::unique_ptr<TempDir> m_dir;
};

// The whole file as bytes (empty when it cannot be read).
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's contents by text.
inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_TEMP_DIR_H
