// libFuzzer target: any bytes as an image file. Differential: the loader's header check says
// which size the file decodes to, and OpenCV's decoder, run on the same bytes as the loader
// runs it (orientation ignored, so that no turn hides a wrong size), must build exactly that
// size for every input the check accepts. Run with -malloc_limit_mb (see CMakeLists.txt) so
// that an accepted input whose decoding allocates more than a frame of the largest size needs
// is reported as well. Refused inputs are never decoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "fuzz_support.h"
#include "svimage_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    svfuzz::QuietLogging("svimage_fuzz");
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::setNumThreads(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SV_IMAGE_CHECK_S check = ISV_CheckImageBytes(data, size);
    if (check.eResult != SV_IMAGE_CHECK_E::Accepted) return 0;
    cv::Mat decoded;
    try {
        const cv::Mat encoded(1, static_cast<int>(size), CV_8U, const_cast<uint8_t*>(data));
        decoded = cv::imdecode(encoded, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    } catch (const cv::Exception&) {
        return 0;  // the loader catches it: a file that gives no image
    }
    if (decoded.empty()) return 0;
    if (static_cast<uint32_t>(decoded.cols) != check.u32Width || static_cast<uint32_t>(decoded.rows) != check.u32Height) {
        std::fprintf(stderr, "svimage_fuzz: checked %u x %u, decoded %d x %d\n", check.u32Width, check.u32Height,
                     decoded.cols, decoded.rows);
        std::abort();
    }
    return 0;
}
