// Shared set-up of the fuzz targets: quiet logging, and for the parameter-file readers, which
// take a path, one scratch file per process that each input is written to. Header only.
#ifndef SV_TESTS_FUZZ_FUZZ_SUPPORT_H
#define SV_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <glog/logging.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// glog to standard error, and only fatal lines: the readers log every refused input.
inline void QuietLogging(const char* name) {
    google::InitGoogleLogging(name);
    FLAGS_logtostderr = true;
    FLAGS_minloglevel = google::GLOG_FATAL;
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
