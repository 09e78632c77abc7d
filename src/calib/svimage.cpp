#include "svimage.h"

#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "svfileread.h"
#include "svimage_check.h"
#include "svimage_png.h"

// The record's byte count is an s32 product its users compute: the size limit keeps it there.
static_assert(static_cast<s64>(SV_MAX_IMAGE_SIDE) * SV_MAX_IMAGE_SIDE * 3 <= std::numeric_limits<s32>::max(),
              "an image of the largest size must fit an s32 byte count");
// OpenCV takes the encoded bytes as a one-row matrix of int columns.
static_assert(SV_MAX_IMAGE_FILE_BYTES <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()),
              "a file of the largest size must fit one matrix row");

namespace {

void LogTooLarge(const std::string& path, std::uint64_t width, std::uint64_t height) {
    LOG(ERROR) << "SV_LoadImageFile: " << path << ": " << width << " x " << height
               << " pixels, more than " << SV_MAX_IMAGE_SIDE << " on a side";
}

// The limit holds for what was decoded, which must have the size the check read, turned by
// an orientation tag (JPEG's EXIF, PNG's eXIf, TIFF's Orientation) with its sides swapped.
// Logs why not.
bool DecodedAsChecked(const std::string& path, int s32Cols, int s32Rows, const SV_IMAGE_CHECK_S& stCheck) {
    if (s32Cols > SV_MAX_IMAGE_SIDE || s32Rows > SV_MAX_IMAGE_SIDE) {
        LogTooLarge(path, static_cast<std::uint64_t>(s32Cols), static_cast<std::uint64_t>(s32Rows));
        return false;
    }
    const std::uint32_t u32Cols = static_cast<std::uint32_t>(s32Cols);
    const std::uint32_t u32Rows = static_cast<std::uint32_t>(s32Rows);
    const bool bAsChecked = u32Cols == stCheck.u32Width && u32Rows == stCheck.u32Height;
    const bool bTurned = u32Cols == stCheck.u32Height && u32Rows == stCheck.u32Width;
    if (!bAsChecked && !bTurned) {
        LOG(ERROR) << "SV_LoadImageFile: " << path << ": decoded as " << s32Cols << " x " << s32Rows
                   << " pixels, its header says " << stCheck.u32Width << " x " << stCheck.u32Height;
        return false;
    }
    return true;
}

// PNG decodes through libpng directly (svimage_png.h): straight to R, G, B into the buffer
// handed out, reading nothing the image does not need.
s32 LoadPng(const std::string& path, const u8* pu8Data, std::size_t sizeBytes, const SV_IMAGE_CHECK_S& stCheck,
            SV_CALI_IMAGE_S* out) {
    SV_PNG_IMAGE_S stPng = ISV_DecodePng(pu8Data, sizeBytes);
    if (stPng.eResult == SV_PNG_DECODE_E::Refused) {
        LOG(ERROR) << "SV_LoadImageFile: " << path << ": " << stPng.strReason;
        return SV_FAILURE;
    }
    if (stPng.eResult != SV_PNG_DECODE_E::Decoded) return SV_FAILURE;
    if (!DecodedAsChecked(path, static_cast<int>(stPng.u32Width), static_cast<int>(stPng.u32Height), stCheck)) {
        std::free(stPng.pu8Rgb);
        return SV_FAILURE;
    }
    out->pu8Data = stPng.pu8Rgb;
    out->s32Channel = 3;
    out->s32Width = static_cast<s32>(stPng.u32Width);
    out->s32Height = static_cast<s32>(stPng.u32Height);
    return SV_SUCCESS;
}

// cv::imread of the bytes pu8Data[0, sizeBytes), for the TIFFs OpenCV decodes only from a mapped
// file (SV_IMAGE_CHECK_S::bDecodeMapped): the bytes go into an anonymous file in memory of this
// process (memfd), sealed against every write, growth and shrinking before OpenCV opens it by its
// /proc/self/fd name, so the decoder reads exactly the bytes the check read. An empty matrix when
// the file cannot be made or sealed, or does not decode.
cv::Mat DecodeMapped(const u8* pu8Data, std::size_t sizeBytes) {
    const ISV_Fd stFd(memfd_create("sv_image", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (stFd.Get() < 0) return cv::Mat();
    if (!ISV_bWriteAll(stFd.Get(), reinterpret_cast<const char*>(pu8Data), sizeBytes) ||
        fcntl(stFd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return cv::Mat();
    return cv::imread("/proc/self/fd/" + std::to_string(stFd.Get()), cv::IMREAD_COLOR);
}

}  // namespace

s32 SV_LoadImageFile(const std::string* path, SV_CALI_IMAGE_S* out) {
    if (out == nullptr) return SV_FAILURE;
    std::memset(out, 0, sizeof(*out));
    if (path == nullptr) return SV_FAILURE;

    // One read of the whole file: the check and the decoder see the same bytes, whatever
    // happens to the file meanwhile, and a FIFO or device is refused instead of waited on.
    std::string strBytes;
    try {
        const SV_FILE_READ_E eRead = ISV_ReadRegularFile(path->c_str(), SV_MAX_IMAGE_FILE_BYTES, &strBytes);
        if (eRead == SV_FILE_READ_E::NotOpened) return SV_FAILURE;  // no file: as for any unreadable one
        if (eRead != SV_FILE_READ_E::Ok) {
            LOG(ERROR) << "SV_LoadImageFile: " << *path << ": " << ISV_FileReadReason(eRead, SV_MAX_IMAGE_FILE_BYTES);
            return SV_FAILURE;
        }
    } catch (const std::bad_alloc&) {
        return SV_FAILURE;
    }
    return ISV_LoadImageBytes(*path, reinterpret_cast<const u8*>(strBytes.data()), strBytes.size(), out);
}

s32 ISV_LoadImageBytes(const std::string& strName, const u8* pu8Data, std::size_t sizeBytes, SV_CALI_IMAGE_S* out) {
    if (out == nullptr) return SV_FAILURE;
    std::memset(out, 0, sizeof(*out));
    if (pu8Data == nullptr || sizeBytes > SV_MAX_IMAGE_FILE_BYTES) return SV_FAILURE;
    SV_IMAGE_CHECK_S stCheck;
    try {
        stCheck = ISV_CheckImageBytes(pu8Data, sizeBytes);
    } catch (const std::bad_alloc&) {
        return SV_FAILURE;
    }
    switch (stCheck.eResult) {
        case SV_IMAGE_CHECK_E::Accepted: break;
        case SV_IMAGE_CHECK_E::TooLarge: LogTooLarge(strName, stCheck.u32Width, stCheck.u32Height); return SV_FAILURE;
        case SV_IMAGE_CHECK_E::Refused: LOG(ERROR) << "SV_LoadImageFile: " << strName << ": " << stCheck.strReason; return SV_FAILURE;
        case SV_IMAGE_CHECK_E::Unreadable: return SV_FAILURE;
    }

    if (ISV_IsPng(pu8Data, sizeBytes)) return LoadPng(strName, pu8Data, sizeBytes, stCheck, out);

    // The main window calls this from its slots, where an escaping exception ends the program:
    // whatever OpenCV throws (some malformed files make the decoders throw) is a file that
    // gives no image.
    u8* buffer = nullptr;
    cv::Mat bgr;
    try {
        if (stCheck.bDecodeMapped) {
            bgr = DecodeMapped(pu8Data, sizeBytes);
        } else {
            // cv::imdecode reads the bytes and writes none of them.
            const cv::Mat encoded(1, static_cast<int>(sizeBytes), CV_8U, const_cast<u8*>(pu8Data));
            bgr = cv::imdecode(encoded, cv::IMREAD_COLOR);
        }
        if (bgr.data == nullptr || bgr.total() == 0) return SV_FAILURE;
        if (!DecodedAsChecked(strName, bgr.cols, bgr.rows, stCheck)) return SV_FAILURE;
        const std::size_t bytes = static_cast<std::size_t>(bgr.cols) * static_cast<std::size_t>(bgr.rows) * 3;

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
