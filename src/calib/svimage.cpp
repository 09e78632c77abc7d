#include "svimage.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

s32 SV_LoadImageFile(const std::string* path, SV_CALI_IMAGE_S* out) {
    if (out == nullptr) return SV_FAILURE;
    std::memset(out, 0, sizeof(*out));
    if (path == nullptr) return SV_FAILURE;

    // The main window calls this from its slots, where an escaping exception ends the program:
    // whatever OpenCV throws (some malformed files make the decoders throw) is a file that
    // gives no image.
    u8* buffer = nullptr;
    cv::Mat bgr;
    try {
        bgr = cv::imread(*path, cv::IMREAD_COLOR);
        if (bgr.data == nullptr || bgr.total() == 0) return SV_FAILURE;

        // The record's sizes are s32 and callers index with them: refuse what they cannot hold.
        const std::size_t width = static_cast<std::size_t>(bgr.cols);
        const std::size_t height = static_cast<std::size_t>(bgr.rows);
        const std::size_t maxBytes = static_cast<std::size_t>(std::numeric_limits<s32>::max());
        if (width > maxBytes / 3 || height > maxBytes / (width * 3)) return SV_FAILURE;
        const std::size_t bytes = width * height * 3;

        buffer = static_cast<u8*>(std::malloc(bytes));
        if (buffer == nullptr) return SV_FAILURE;
        cv::Mat rgb(bgr.rows, bgr.cols, CV_8UC3, buffer);  // packed rows over the new buffer
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    } catch (const cv::Exception&) {
        std::free(buffer);
        return SV_FAILURE;
    } catch (const std::bad_alloc&) {
        std::free(buffer);
        return SV_FAILURE;
    }

    out->pu8Data = buffer;
    out->s32Channel = 3;
    out->s32Width = bgr.cols;
    out->s32Height = bgr.rows;
    return SV_SUCCESS;
}

void SV_FreeImage(SV_CALI_IMAGE_S* image) {
    if (image == nullptr || image->pu8Data == nullptr) return;
    std::free(image->pu8Data);
    image->pu8Data = nullptr;
}
