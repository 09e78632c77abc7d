// Shared set-up of the fuzz targets: quiet logging, a tally of the reasons the readers give for
// what they refuse (printed at exit), and for the parameter-file readers, which take a path, one
// scratch file per process that each input is written to. Header only.
#ifndef SV_TESTS_FUZZ_FUZZ_SUPPORT_H
#define SV_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <glog/logging.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace svfuzz {

// Path of this process's scratch file (made once; removed at exit).
inline const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/svmparam_fuzz-XXXXXX.xml";
        const int fd = mkstemps(&pattern[0], 4);
        if (fd < 0) std::abort();
        close(fd);
        static const std::string removed = pattern;
        std::atexit([] { std::remove(removed.c_str()); });
        return pattern;
    }();
    return path;
}

// How often each kind of outcome came, and how many seconds after the process started it first
// came: the measure of what a run reaches (tests/fuzz/README.md); beside it, the largest value
// noted for a kind (Largest). A kind is a reason's text with every number in it written N (not
// the digits of a name: s32, CameraParam0), so "TIFF strips of 9 rows" and "of 12 rows" are one
// kind.
class Tally {
public:
    static Tally& Get() {
        static Tally* tally = [] {
            Tally* t = new Tally();  // never destroyed: the exit handler prints it
            std::atexit([] { Get().Print(); });
            return t;
        }();
        return *tally;
    }

    void Count(const std::string& kind) {
        Entry& e = entries_[Normalised(kind)];
        if (e.count++ == 0) e.first = Seconds();
    }

    // Keeps the largest value noted for a kind and what it was noted for (the image target: the
    // share of its allowance a load used, and the load's figures): how near a run came to a limit.
    void Largest(const std::string& kind, double value, const std::string& what) {
        Most& m = largest_[Normalised(kind)];
        if (m.what.empty() || value > m.value) {
            m.value = value;
            m.what = what;
        }
    }

    void Print() const {
        std::fprintf(stderr, "%s: outcomes after %.0f s (count, first seen at s, kind):\n", name_.c_str(), Seconds());
        for (const auto& kv : entries_)
            std::fprintf(stderr, "  %10lld %8.1f  %s\n", kv.second.count, kv.second.first, kv.first.c_str());
        if (largest_.empty()) return;
        std::fprintf(stderr, "%s: largest values (value, kind: what it was noted for):\n", name_.c_str());
        for (const auto& kv : largest_)
            std::fprintf(stderr, "  %8.3f  %s: %s\n", kv.second.value, kv.first.c_str(), kv.second.what.c_str());
    }

    void SetName(const char* name) { name_ = name; }

private:
    struct Entry {
        long long count = 0;
        double first = 0;
    };
    struct Most {
        double value = 0;
        std::string what;
    };

    static std::string Normalised(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size() && out.size() < 160; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const bool bInName = i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) != 0 || text[i - 1] == '_');
            if (std::isdigit(c) != 0 && !bInName) {
                while (i + 1 < text.size() &&
                       (std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0 ||
                        (text[i + 1] == '.' && i + 2 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 2])) != 0)))
                    ++i;
                out += 'N';
            } else {
                out += (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
            }
        }
        return out;
    }

    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::map<std::string, Entry> entries_;
    std::map<std::string, Most> largest_;
    std::string name_ = "fuzz";
};

// Counts every error line the readers log (their reasons for refusing a file), the scratch
// file's path taken out.
class TallySink : public google::LogSink {
public:
    void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, std::size_t length) override {
        if (severity < google::GLOG_ERROR) return;
        std::string text(message, length);
        const std::string& path = ScratchPath();
        for (std::size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "FILE");
        // The storage library's messages begin with its version and source place, and name the
        // place of a parse error by the document's first bytes (its "file name" when read from
        // memory) and the line: both taken out.
        const std::size_t library = text.find("OpenCV(");
        const std::size_t error = text.find(" error: ", library);
        if (library != std::string::npos && error != std::string::npos)
            text.replace(library, error + 8 - library, "OpenCV: ");
        const std::size_t function = text.find(" in function '");
        const std::size_t line = text.rfind("): ");
        if (function != std::string::npos && line != std::string::npos && line > function)
            text.erase(function + 14, line + 3 - (function + 14));
        Tally::Get().Count(text);
    }
};

// glog into the tally only: no line on standard error but fatal ones, no log file; with
// bTallyErrors the error lines are formed and counted (the parameter-file targets), without
// only fatal lines are formed (the image target, which counts the check's results itself).
inline void QuietLogging(const char* name, bool bTallyErrors = false) {
    google::InitGoogleLogging(name);
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    for (int severity = google::GLOG_INFO; severity <= google::GLOG_FATAL; ++severity)
        google::SetLogDestination(severity, "");  // no log file
    FLAGS_minloglevel = bTallyErrors ? google::GLOG_ERROR : google::GLOG_FATAL;
    if (bTallyErrors) {
        Tally::Get().SetName(name);
        static TallySink sink;
        google::AddLogSink(&sink);
    }
}

// Replaces the scratch file's contents by the input; false when it cannot be written.
inline bool WriteInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

}  // namespace svfuzz

#endif  // SV_TESTS_FUZZ_FUZZ_SUPPORT_H
