// Helpers of the parameter-file tests: a glog sink that keeps every line, a temporary
// folder, whole-file text access and small edits of an XML document's elements.
#ifndef SV_TESTS_MODEL_SVMPARAM_TESTUTIL_H
#define SV_TESTS_MODEL_SVMPARAM_TESTUTIL_H

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace svtest {

// Keeps every glog line (severity and message) logged while it exists.
class LogCapture : public google::LogSink {
public:
    struct Line {
        google::LogSeverity severity;
        std::string text;
    };

    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }

    using google::LogSink::send;
    void send(google::LogSeverity severity, const char*, const char*, int,
              const google::LogMessageTime&, const char* message, size_t message_len) override {
        lines.push_back({severity, std::string(message, message_len)});
    }

    // True when a line of that severity reads exactly text.
    bool Has(google::LogSeverity severity, const std::string& text) const {
        for (const Line& line : lines) {
            if (line.severity == severity && line.text == text) return true;
        }
        return false;
    }
    // Number of lines of that severity.
    int Count(google::LogSeverity severity) const {
        int n = 0;
        for (const Line& line : lines) n += line.severity == severity ? 1 : 0;
        return n;
    }
    // All lines of that severity, one per row (for failure messages).
    std::string Dump(google::LogSeverity severity) const {
        std::string out;
        for (const Line& line : lines) {
            if (line.severity == severity) out += "  [" + line.text + "]\n";
        }
        return out;
    }

    std::vector<Line> lines;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "svmparam-XXXXXX").string();
        char* made = mkdtemp(&tmpl[0]);
        EXPECT_NE(made, nullptr);
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    // Names of the entries of the folder.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    std::filesystem::path path_;
};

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

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Position of the opening tag "<name>" or "<name attr...>" at or after from; npos if none.
inline size_t FindOpenTag(const std::string& xml, const std::string& name, size_t from = 0) {
    for (size_t pos = xml.find("<" + name, from); pos != std::string::npos;
         pos = xml.find("<" + name, pos + 1)) {
        const char next = xml[pos + 1 + name.size()];
        if (next == '>' || next == ' ') return pos;
    }
    return std::string::npos;
}

// Replaces the whole first element "name" found after the opening tag of element "within"
// (the whole document when within is empty) by replacement. Fails the test when there is none.
inline std::string ReplaceElement(std::string xml, const std::string& name,
                                  const std::string& replacement, const std::string& within = "") {
    const size_t from = within.empty() ? 0 : FindOpenTag(xml, within);
    const size_t open = FindOpenTag(xml, name, from == std::string::npos ? 0 : from);
    const std::string close = "</" + name + ">";
    const size_t end = open == std::string::npos ? open : xml.find(close, open);
    EXPECT_NE(end, std::string::npos) << "no element " << name;
    if (end == std::string::npos) return xml;
    xml.replace(open, end + close.size() - open, replacement);
    return xml;
}

// Removes the first element "name" found after the opening tag of element "within" (the
// whole document when within is empty). Fails the test when there is none.
inline std::string RemoveElement(const std::string& xml, const std::string& name,
                                 const std::string& within = "") {
    return ReplaceElement(xml, name, "", within);
}

// Replaces the text content of the first element "name" (after element "within").
inline std::string SetContent(const std::string& xml, const std::string& name,
                              const std::string& content, const std::string& within = "") {
    return ReplaceElement(xml, name, "<" + name + ">" + content + "</" + name + ">", within);
}

// A matrix element as the storage library writes it.
inline std::string MatrixElement(const std::string& name, int rows, int cols,
                                 const std::string& dt, const std::string& data) {
    std::ostringstream out;
    out << "<" << name << " type_id=\"opencv-matrix\"><rows>" << rows << "</rows><cols>" << cols
        << "</cols><dt>" << dt << "</dt><data>" << data << "</data></" << name << ">";
    return out.str();
}

// Element paths of an XML document in document order ("A", "A/B", ...); the children of
// matrix nodes (rows, cols, dt, data) are left out.
inline std::vector<std::string> ElementPaths(const std::string& xml) {
    std::vector<std::string> paths;
    std::vector<std::string> stack;
    int matrixDepth = -1;
    for (size_t pos = xml.find('<'); pos != std::string::npos; pos = xml.find('<', pos + 1)) {
        if (xml.compare(pos, 2, "<?") == 0) continue;
        const bool closing = xml[pos + 1] == '/';
        const size_t nameStart = pos + (closing ? 2 : 1);
        const size_t nameEnd = xml.find_first_of(" >/", nameStart);
        const std::string name = xml.substr(nameStart, nameEnd - nameStart);
        if (closing) {
            stack.pop_back();
            if (static_cast<int>(stack.size()) == matrixDepth) matrixDepth = -1;
            continue;
        }
        const size_t tagEnd = xml.find('>', pos);
        const bool isMatrix = xml.substr(pos, tagEnd - pos).find("opencv-matrix") != std::string::npos;
        if (matrixDepth < 0 && !stack.empty()) {
            std::string path;
            for (size_t i = 1; i < stack.size(); ++i) path += stack[i] + "/";
            paths.push_back(path + name);
        }
        if (isMatrix && matrixDepth < 0) matrixDepth = static_cast<int>(stack.size());
        stack.push_back(name);
    }
    return paths;
}

}  // namespace svtest

#endif  // SV_TESTS_MODEL_SVMPARAM_TESTUTIL_H
