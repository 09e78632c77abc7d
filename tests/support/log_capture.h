// What the code under test logs or prints: a glog sink that keeps every line written while it
// exists, and the standard output of a call. Header only.
#ifndef SV_TESTS_SUPPORT_LOG_CAPTURE_H
#define SV_TESTS_SUPPORT_LOG_CAPTURE_H

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace svtest {

// Keeps every glog line (severity and message text) logged while it exists. glog may call a
// sink from several threads at once (the solver logs from its own), so the lines are guarded.
class LogCapture : public google::LogSink {
public:
    struct Line {
        google::LogSeverity severity;
        std::string text;
    };

    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    using google::LogSink::send;
    void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, std::size_t length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({severity, std::string(message, length)});
    }

    // The lines so far, in the order they were logged.
    std::vector<Line> Lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // True when a line of that severity reads exactly text.
    bool Has(google::LogSeverity severity, const std::string& text) const {
        return Count(severity, text) > 0;
    }
    // Number of lines that read exactly text, at any severity.
    int Count(const std::string& text) const {
        return CountIf([&](const Line& line) { return line.text == text; });
    }
    // Number of lines of that severity that read exactly text.
    int Count(google::LogSeverity severity, const std::string& text) const {
        return CountIf([&](const Line& line) { return line.severity == severity && line.text == text; });
    }
    // Number of lines of that severity.
    int Count(google::LogSeverity severity) const {
        return CountIf([&](const Line& line) { return line.severity == severity; });
    }
    // Texts of the lines that begin with prefix, at any severity, in order.
    std::vector<std::string> StartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const Line& line : Lines()) {
            if (line.text.compare(0, prefix.size(), prefix) == 0) out.push_back(line.text);
        }
        return out;
    }
    // All lines of that severity, one per row (for failure messages).
    std::string Dump(google::LogSeverity severity) const {
        std::string out;
        for (const Line& line : Lines()) {
            if (line.severity == severity) out += "  [" + line.text + "]\n";
        }
        return out;
    }

private:
    int CountIf(const std::function<bool(const Line&)>& match) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const Line& line : m_lines) n += match(line) ? 1 : 0;
        return n;
    }

    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// What f prints on the standard output.
inline std::string StdoutOf(const std::function<void()>& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_LOG_CAPTURE_H
