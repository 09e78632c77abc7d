#include "svimage.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

// The record's byte count is an s32 product its users compute: the size limit keeps it there.
static_assert(static_cast<s64>(SV_MAX_IMAGE_SIDE) * SV_MAX_IMAGE_SIDE * 3 <= std::numeric_limits<s32>::max(),
              "an image of the largest size must fit an s32 byte count");

namespace {

// Random access to the first bytes of a file; a read past the end fails.
class FileBytes {
public:
    explicit FileBytes(const std::string& path) : m_in(path, std::ios::binary) {}
    bool isOpen() const { return m_in.is_open(); }
    bool read(std::uint64_t offset, void* dst, std::size_t bytes) {
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(offset));
        m_in.read(static_cast<char*>(dst), static_cast<std::streamsize>(bytes));
        return static_cast<std::size_t>(m_in.gcount()) == bytes;
    }
    // Bytes at offset as an unsigned big- or little-endian number of 1, 2 or 4 bytes.
    bool number(std::uint64_t offset, std::size_t bytes, bool bBigEndian, std::uint32_t* value) {
        u8 b[4] = {0, 0, 0, 0};
        if (bytes > 4 || !read(offset, b, bytes)) return false;
        *value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const std::size_t k = bBigEndian ? i : bytes - 1 - i;
            *value = (*value << 8) | b[k];
        }
        return true;
    }

private:
    std::ifstream m_in;
};

// JPEG: the frame size of the first start-of-frame segment (SOF0..SOF15 without DHT, JPG and
// DAC), found by walking the segments from the start of the file. Cameras put a handful of
// segments (APPn, DQT, COM) before the frame; a file that needs more than kMaxSteps markers
// and fill bytes to reach one is refused rather than walked byte by byte.
bool JpegSize(FileBytes& file, std::uint32_t* width, std::uint32_t* height) {
    constexpr int kMaxSteps = 4096;
    std::uint64_t pos = 2;  // after FF D8
    for (int s32Step = 0; s32Step < kMaxSteps; ++s32Step) {
        u8 marker[2];
        if (!file.read(pos, marker, 2) || marker[0] != 0xFF) return false;
        if (marker[1] == 0xFF) {  // fill byte before a marker
            ++pos;
            continue;
        }
        pos += 2;
        const u8 code = marker[1];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) continue;  // segments without a length
        if (code == 0xD9 || code == 0xDA) return false;               // image end or scan before a frame
        std::uint32_t length = 0;
        if (!file.number(pos, 2, true, &length) || length < 2) return false;
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            // Segment length, sample precision, then height and width.
            return length >= 7 && file.number(pos + 3, 2, true, height) && file.number(pos + 5, 2, true, width);
        }
        pos += length;
    }
    return false;
}

// PNG: the IHDR chunk, which the format puts first.
bool PngSize(FileBytes& file, std::uint32_t* width, std::uint32_t* height) {
    char chunk[4];
    std::uint32_t length = 0;
    if (!file.number(8, 4, true, &length) || length != 13 || !file.read(12, chunk, 4)) return false;
    if (std::memcmp(chunk, "IHDR", 4) != 0) return false;
    return file.number(16, 4, true, width) && file.number(20, 4, true, height);
}

// BMP: the info header after the 14-byte file header; the core header of 12 bytes holds 16-bit
// sizes, the later ones 32-bit signed sizes (a negative height stores the rows top down).
bool BmpSize(FileBytes& file, std::uint32_t* width, std::uint32_t* height) {
    std::uint32_t headerSize = 0;
    if (!file.number(14, 4, false, &headerSize)) return false;
    if (headerSize == 12) return file.number(18, 2, false, width) && file.number(20, 2, false, height);
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 && headerSize != 108 &&
        headerSize != 124)
        return false;
    std::uint32_t w = 0, h = 0;
    if (!file.number(18, 4, false, &w) || !file.number(22, 4, false, &h)) return false;
    const s64 s64Width = static_cast<s32>(w);
    const s64 s64Height = static_cast<s32>(h);
    if (s64Width < 0) return false;
    *width = static_cast<std::uint32_t>(s64Width);
    *height = static_cast<std::uint32_t>(s64Height < 0 ? -s64Height : s64Height);
    return true;
}

// TIFF: ImageWidth (256) and ImageLength (257) of the first directory, SHORT or LONG values.
bool TiffSize(FileBytes& file, bool bBigEndian, std::uint32_t* width, std::uint32_t* height) {
    std::uint32_t ifd = 0, entries = 0;
    if (!file.number(4, 4, bBigEndian, &ifd) || !file.number(ifd, 2, bBigEndian, &entries)) return false;
    bool bWidth = false, bHeight = false;
    for (std::uint32_t i = 0; i < entries && !(bWidth && bHeight); ++i) {
        const std::uint64_t entry = std::uint64_t(ifd) + 2 + std::uint64_t(i) * 12;
        std::uint32_t tag = 0, type = 0, value = 0;
        if (!file.number(entry, 2, bBigEndian, &tag) || !file.number(entry + 2, 2, bBigEndian, &type)) return false;
        if (tag != 256 && tag != 257) continue;
        if (type == 3) {
            if (!file.number(entry + 8, 2, bBigEndian, &value)) return false;
        } else if (type == 4) {
            if (!file.number(entry + 8, 4, bBigEndian, &value)) return false;
        } else {
            return false;
        }
        (tag == 256 ? *width : *height) = value;
        (tag == 256 ? bWidth : bHeight) = true;
    }
    return bWidth && bHeight;
}

bool IsPnmSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// PBM / PGM / PPM (P1..P6): width and height, the first two numbers after the magic and its
// white space, between white space and '#' comments.
bool PnmSize(FileBytes& file, std::uint32_t* width, std::uint32_t* height) {
    constexpr std::uint64_t kMaxHeaderBytes = 4096;  // comments included
    char c = 0;
    if (!file.read(2, &c, 1) || !IsPnmSpace(c)) return false;
    std::uint64_t pos = 3;
    std::uint32_t* targets[2] = {width, height};
    for (std::uint32_t* target : targets) {
        for (;; ++pos) {  // white space and comments before the number
            if (pos >= kMaxHeaderBytes || !file.read(pos, &c, 1)) return false;
            if (c == '#') {
                while (c != '\n' && c != '\r') {
                    if (++pos >= kMaxHeaderBytes || !file.read(pos, &c, 1)) return false;
                }
            } else if (!IsPnmSpace(c)) {
                break;
            }
        }
        std::uint64_t value = 0;
        int digits = 0;
        for (; c >= '0' && c <= '9'; ++digits) {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (digits >= 9 || !file.read(++pos, &c, 1)) return false;  // no size has 10 digits
        }
        if (digits == 0) return false;
        *target = static_cast<std::uint32_t>(value);
    }
    return true;
}

// Outcome of looking at a file's first bytes.
enum class FileCheck {
    Accepted,     // a camera frame format of a size the engine takes
    Unreadable,   // missing, not an accepted format, or a header cut short or malformed
    TooLarge,     // an accepted format declaring a side above SV_MAX_IMAGE_SIDE
};

// Decides from the first bytes of the file whether OpenCV may decode it. Camera frames come as
// JPEG, PNG or BMP, from industrial and still cameras also as TIFF, from frame grabbers as
// PBM / PGM / PPM; nothing else is handed to OpenCV, whose decoders for other formats (DICOM
// through GDCM, GDAL's drivers, OpenEXR, ...) trust their input far less carefully (a DICOM
// preamble alone aborts the process). The declared size is checked before any pixel is
// decoded.
FileCheck CheckImageFile(const std::string& path, std::uint32_t* width, std::uint32_t* height) {
    FileBytes file(path);
    u8 magic[8] = {0};
    if (!file.isOpen() || !file.read(0, magic, 4)) return FileCheck::Unreadable;
    static const u8 kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bool bRead = false;
    if (magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        bRead = JpegSize(file, width, height);
    } else if (std::memcmp(magic, kPng, 4) == 0) {
        bRead = file.read(0, magic, 8) && std::memcmp(magic, kPng, 8) == 0 && PngSize(file, width, height);
    } else if (magic[0] == 'B' && magic[1] == 'M') {
        bRead = BmpSize(file, width, height);
    } else if (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0) {
        bRead = TiffSize(file, magic[0] == 'M', width, height);
    } else if (magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
        bRead = PnmSize(file, width, height);
    }
    if (!bRead || *width == 0 || *height == 0) return FileCheck::Unreadable;
    if (*width > SV_MAX_IMAGE_SIDE || *height > SV_MAX_IMAGE_SIDE) return FileCheck::TooLarge;
    return FileCheck::Accepted;
}

void LogTooLarge(const std::string& path, std::uint64_t width, std::uint64_t height) {
    LOG(ERROR) << "SV_LoadImageFile: " << path << ": " << width << " x " << height
               << " pixels, more than " << SV_MAX_IMAGE_SIDE << " on a side";
}

}  // namespace

s32 SV_LoadImageFile(const std::string* path, SV_CALI_IMAGE_S* out) {
    if (out == nullptr) return SV_FAILURE;
    std::memset(out, 0, sizeof(*out));
    if (path == nullptr) return SV_FAILURE;

    std::uint32_t declaredWidth = 0, declaredHeight = 0;
    switch (CheckImageFile(*path, &declaredWidth, &declaredHeight)) {
        case FileCheck::Accepted: break;
        case FileCheck::TooLarge: LogTooLarge(*path, declaredWidth, declaredHeight); return SV_FAILURE;
        case FileCheck::Unreadable: return SV_FAILURE;
    }

    // The main window calls this from its slots, where an escaping exception ends the program:
    // whatever OpenCV throws (some malformed files make the decoders throw) is a file that
    // gives no image.
    u8* buffer = nullptr;
    cv::Mat bgr;
    try {
        bgr = cv::imread(*path, cv::IMREAD_COLOR);
        if (bgr.data == nullptr || bgr.total() == 0) return SV_FAILURE;
        // The decoder may turn the image by its orientation tag, and the file may have changed
        // since its header was read: the limit holds for what was decoded.
        if (bgr.cols > SV_MAX_IMAGE_SIDE || bgr.rows > SV_MAX_IMAGE_SIDE) {
            LogTooLarge(*path, static_cast<std::uint64_t>(bgr.cols), static_cast<std::uint64_t>(bgr.rows));
            return SV_FAILURE;
        }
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
