#include "svimage_png.h"

#include "svimage_check.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>
#include <zlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

const u8 kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t BigEndian32(const u8* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool IsType(const u8* pu8Type, const char* pcName) { return std::memcmp(pu8Type, pcName, 4) == 0; }

// libpng's png_check_chunk_name: a chunk type is four letters. libpng refuses any other
// type, but its progressive reader does not look at the type of the chunk that follows the
// IDAT chunks (the sequential one, OpenCV's, looks at every type up to IEND), so the walk does.
bool IsChunkType(const u8* pu8Type) {
    for (int i = 0; i < 4; ++i) {
        const u8 c = pu8Type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

}  // namespace

bool ISV_IsPng(const u8* pu8Data, std::size_t sizeBytes) {
    return pu8Data != nullptr && sizeBytes >= 8 && std::memcmp(pu8Data, kSignature, 8) == 0;
}

SV_PNG_WALK_S ISV_WalkPng(const u8* pu8Data, std::size_t sizeBytes) {
    SV_PNG_WALK_S stWalk;
    if (!ISV_IsPng(pu8Data, sizeBytes) || sizeBytes < 24) return stWalk;
    if (BigEndian32(pu8Data + 8) != 13 || !IsType(pu8Data + 12, "IHDR")) return stWalk;
    stWalk.u32Width = BigEndian32(pu8Data + 16);
    stWalk.u32Height = BigEndian32(pu8Data + 20);
    stWalk.eResult = SV_PNG_WALK_E::Refused;
    std::size_t sizeExifBytes = 0;
    bool bIdat = false;
    for (std::size_t sizePos = 8;;) {
        if (sizeBytes - sizePos < 8) {
            stWalk.strReason = "PNG ends after " + std::to_string(sizeBytes) + " bytes, before its IEND chunk";
            return stWalk;
        }
        const u8* pu8Chunk = pu8Data + sizePos;
        const std::uint32_t u32Length = BigEndian32(pu8Chunk);
        if (!IsChunkType(pu8Chunk + 4)) {
            stWalk.eResult = SV_PNG_WALK_E::Unreadable;
            return stWalk;
        }
        // Length, type, data and CRC; a length above 2^31 - 1 (libpng's limit) runs past the
        // end of every file the loader reads.
        if (sizeBytes - sizePos - 8 < 4 || u32Length > sizeBytes - sizePos - 12) {
            stWalk.strReason = "PNG chunk " + std::string(reinterpret_cast<const char*>(pu8Chunk + 4), 4) + " of " +
                               std::to_string(u32Length) + " bytes runs past the end of the file";
            return stWalk;
        }
        const std::size_t sizeChunk = std::size_t(u32Length) + 12;
        if (IsType(pu8Chunk + 4, "eXIf")) {
            sizeExifBytes += sizeChunk;
            if (sizeExifBytes > SV_MAX_PNG_EXIF_BYTES) {
                stWalk.strReason = "PNG eXIf chunks of more than " + std::to_string(SV_MAX_PNG_EXIF_BYTES) + " bytes";
                return stWalk;
            }
            SV_PNG_CHUNK_S stChunk;
            stChunk.sizeOffset = sizePos;
            stChunk.sizeBytes = sizeChunk;
            (bIdat ? stWalk.vecExifAfter : stWalk.vecExifBefore).push_back(stChunk);
        } else if (IsType(pu8Chunk + 4, "IDAT")) {
            bIdat = true;
        }
        sizePos += sizeChunk;
        if (IsType(pu8Chunk + 4, "IEND")) {
            stWalk.sizeEnd = sizePos;
            stWalk.eResult = SV_PNG_WALK_E::Walked;
            return stWalk;
        }
    }
}

namespace {

// ---- Pixels: libpng's progressive reader ------------------------------------------------

// What the reader's callbacks fill. Plain data: libpng's error exit jumps over the frames of
// the callbacks, so nothing here may need a destructor.
struct PngRows {
    u8* pu8Rgb = nullptr;  // malloc'd in the info callback
    std::uint32_t u32Width = 0;
    std::uint32_t u32Height = 0;
    int s32LastPass = 0;  // the pass that delivers the last row: 6 when interlaced
    bool bStarted = false;
    bool bLastRow = false;  // the last row of the last pass was delivered
    bool bEnd = false;      // IEND was read
};

[[noreturn]] void PngError(png_structp pstPng, png_const_charp) { png_longjmp(pstPng, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Before the first row: the transformations OpenCV 4.6's PngDecoder::readData applies for a
// 3-channel 8-bit load, but png_set_bgr: the rows come out R, G, B. libpng calls this again
// should IDAT chunks follow other chunks after the pixel stream ended; nothing is left to set
// up then.
void PngInfo(png_structp pstPng, png_infop pstInfo) {
    PngRows* pstRows = static_cast<PngRows*>(png_get_progressive_ptr(pstPng));
    if (pstRows->bStarted) return;
    pstRows->bStarted = true;
    png_uint_32 u32Width = 0, u32Height = 0;
    int s32Depth = 0, s32ColourType = 0, s32Interlace = 0;
    png_get_IHDR(pstPng, pstInfo, &u32Width, &u32Height, &s32Depth, &s32ColourType, &s32Interlace, nullptr, nullptr);
    if (s32Depth == 16) png_set_strip_16(pstPng);
    png_set_strip_alpha(pstPng);
    if (s32ColourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(pstPng);
    if ((s32ColourType & PNG_COLOR_MASK_COLOR) == 0 && s32Depth < 8) png_set_expand_gray_1_2_4_to_8(pstPng);
    if ((s32ColourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(pstPng);
    png_set_interlace_handling(pstPng);
    png_read_update_info(pstPng, pstInfo);
    if (png_get_rowbytes(pstPng, pstInfo) != std::size_t(u32Width) * 3) png_error(pstPng, "not 3 bytes a pixel");
    pstRows->u32Width = u32Width;
    pstRows->u32Height = u32Height;
    pstRows->s32LastPass = s32Interlace == PNG_INTERLACE_NONE ? 0 : 6;
    pstRows->pu8Rgb = static_cast<u8*>(std::malloc(std::size_t(u32Width) * u32Height * 3));
    if (pstRows->pu8Rgb == nullptr) png_error(pstPng, "out of memory");
}

// One row of one pass (libpng puts interlaced passes together with the row already there;
// a null row is a row the pass leaves as it is).
void PngRow(png_structp pstPng, png_bytep pu8Row, png_uint_32 u32Row, int s32Pass) {
    PngRows* pstRows = static_cast<PngRows*>(png_get_progressive_ptr(pstPng));
    if (pstRows->pu8Rgb == nullptr || u32Row >= pstRows->u32Height) return;
    png_progressive_combine_row(pstPng, pstRows->pu8Rgb + std::size_t(u32Row) * pstRows->u32Width * 3, pu8Row);
    if (u32Row + 1 == pstRows->u32Height && s32Pass == pstRows->s32LastPass) pstRows->bLastRow = true;
}

void PngEnd(png_structp pstPng, png_infop) { static_cast<PngRows*>(png_get_progressive_ptr(pstPng))->bEnd = true; }

// Runs libpng's progressive reader over pu8Data[0, sizeEnd) (the file up to the end of IEND)
// into *pstRows; true when IEND was read and every row was delivered. The sequential reader
// (OpenCV's) refuses a pixel stream that ends before the last row ("Not enough image data");
// the progressive one reads on to IEND with the rows missing, so the rows are counted here.
// Only IHDR, PLTE, tRNS, IDAT and IEND reach libpng's handlers: every other chunk is skipped
// unread (libpng's own list of its known ancillary chunks but tRNS, and every unknown chunk),
// so nothing is inflated but the pixels and no chunk gets a buffer. The remaining allocations
// are the frame's (row buffers, bounded by png_set_user_limits) and zlib's state. libpng's
// chunk limits (png_set_chunk_cache_max, png_set_chunk_malloc_max) bound chunks it stores or
// reads into memory, of which none is left; they stay at libpng's defaults, as does its
// benign-error handling (a chunk longer than the malloc limit is a warning, and skipped).
bool PngReadRows(const u8* pu8Data, std::size_t sizeEnd, PngRows* pstRows) {
    png_structp pstPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (pstPng == nullptr) return false;
    png_infop pstInfo = png_create_info_struct(pstPng);
    if (pstInfo == nullptr) {
        png_destroy_read_struct(&pstPng, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(pstPng)) != 0) {
        png_destroy_read_struct(&pstPng, &pstInfo, nullptr);
        return false;
    }
    png_set_user_limits(pstPng, SV_MAX_IMAGE_SIDE, SV_MAX_IMAGE_SIDE);
    png_set_keep_unknown_chunks(pstPng, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_progressive_read_fn(pstPng, pstRows, PngInfo, PngRow, PngEnd);
    png_process_data(pstPng, pstInfo, const_cast<png_bytep>(pu8Data), sizeEnd);
    png_destroy_read_struct(&pstPng, &pstInfo, nullptr);
    return pstRows->bEnd && pstRows->bLastRow;
}

// ---- Orientation: a probe through OpenCV ------------------------------------------------

void PutBigEndian32(std::string* pstr, std::uint32_t u32Value) {
    for (int s32Shift = 24; s32Shift >= 0; s32Shift -= 8)
        pstr->push_back(static_cast<char>((u32Value >> s32Shift) & 0xFF));
}

void PutChunk(std::string* pstr, const char* pcType, const std::string& strData) {
    PutBigEndian32(pstr, static_cast<std::uint32_t>(strData.size()));
    const std::size_t sizeType = pstr->size();
    pstr->append(pcType, 4);
    pstr->append(strData);
    const uLong u32Crc =
        crc32(0, reinterpret_cast<const Bytef*>(pstr->data() + sizeType), static_cast<uInt>(strData.size() + 4));
    PutBigEndian32(pstr, static_cast<std::uint32_t>(u32Crc));
}

// The four grey levels of the probe's pixels, row by row.
const u8 kProbeLevels[4] = {40, 90, 160, 220};

// OpenCV's ExifTransform (imgcodecs/src/loadsave.cpp): orientations 2 to 8 by flips and a
// transpose, anything else leaves the image as it is. *pmat must own its pixels or be a
// header the caller reallocates for the transpose (see TurnRgb).
void ExifTurn(int s32Orientation, cv::Mat* pmat) {
    switch (s32Orientation) {
        case 2: cv::flip(*pmat, *pmat, 1); break;
        case 3: cv::flip(*pmat, *pmat, -1); break;
        case 4: cv::flip(*pmat, *pmat, 0); break;
        case 5: cv::transpose(*pmat, *pmat); break;
        case 6: cv::transpose(*pmat, *pmat); cv::flip(*pmat, *pmat, 1); break;
        case 7: cv::transpose(*pmat, *pmat); cv::flip(*pmat, *pmat, -1); break;
        case 8: cv::transpose(*pmat, *pmat); cv::flip(*pmat, *pmat, 0); break;
        default: break;
    }
}

// The orientation (1 to 8) OpenCV applies to a PNG with these eXIf chunks, or 0 when the
// probe does not decode. The probe is a 2 x 2 PNG of four distinct grey pixels carrying the
// file's eXIf chunks byte for byte (CRCs included), those before the file's first IDAT before
// its own IDAT and the others after it: OpenCV's reader keeps the first valid eXIf of the
// header, else the first of the chunks after the pixels (libpng drops a chunk shorter than 2
// bytes, a duplicate, one with a bad CRC or byte order), and its EXIF parser reads the
// Orientation from it. Where the probe's pixels land says which of the eight turns it made.
int ProbeOrientation(const u8* pu8Data, const SV_PNG_WALK_S& stWalk) {
    std::string strProbe(reinterpret_cast<const char*>(kSignature), 8);
    std::string strHeader;
    PutBigEndian32(&strHeader, 2);
    PutBigEndian32(&strHeader, 2);
    strHeader += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, not interlaced
    PutChunk(&strProbe, "IHDR", strHeader);
    for (const SV_PNG_CHUNK_S& stChunk : stWalk.vecExifBefore)
        strProbe.append(reinterpret_cast<const char*>(pu8Data + stChunk.sizeOffset), stChunk.sizeBytes);
    u8 au8Raw[2 * 7] = {};
    for (int s32Row = 0; s32Row < 2; ++s32Row)
        for (int s32Col = 0; s32Col < 2; ++s32Col)
            std::memset(au8Raw + s32Row * 7 + 1 + s32Col * 3, kProbeLevels[s32Row * 2 + s32Col], 3);
    Bytef au8Deflated[64];
    uLongf sizeDeflated = sizeof(au8Deflated);
    if (compress(au8Deflated, &sizeDeflated, au8Raw, sizeof(au8Raw)) != Z_OK) return 0;
    PutChunk(&strProbe, "IDAT", std::string(reinterpret_cast<const char*>(au8Deflated), sizeDeflated));
    for (const SV_PNG_CHUNK_S& stChunk : stWalk.vecExifAfter)
        strProbe.append(reinterpret_cast<const char*>(pu8Data + stChunk.sizeOffset), stChunk.sizeBytes);
    PutChunk(&strProbe, "IEND", std::string());

    const cv::Mat matEncoded(1, static_cast<int>(strProbe.size()), CV_8U, &strProbe[0]);
    const cv::Mat matDecoded = cv::imdecode(matEncoded, cv::IMREAD_COLOR);
    if (matDecoded.empty()) return 0;
    cv::Mat matGrey(2, 2, CV_8UC3);
    for (int i = 0; i < 4; ++i) matGrey.at<cv::Vec3b>(i / 2, i % 2) = cv::Vec3b::all(kProbeLevels[i]);
    for (int s32Orientation = 1; s32Orientation <= 8; ++s32Orientation) {
        cv::Mat matTurned = matGrey.clone();
        ExifTurn(s32Orientation, &matTurned);
        if (matTurned.size() == matDecoded.size() && cv::norm(matTurned, matDecoded, cv::NORM_INF) == 0)
            return s32Orientation;
    }
    return 0;
}

// Turns the decoded image in *pstImage by the orientation as ExifTurn does, keeping it in a
// malloc'd buffer: flips in place, a transpose into a new buffer. False when memory ran out
// (the image is left as it was).
bool TurnRgb(int s32Orientation, SV_PNG_IMAGE_S* pstImage) {
    const int s32Cols = static_cast<int>(pstImage->u32Width), s32Rows = static_cast<int>(pstImage->u32Height);
    if (s32Orientation >= 2 && s32Orientation <= 4) {
        cv::Mat mat(s32Rows, s32Cols, CV_8UC3, pstImage->pu8Rgb);
        ExifTurn(s32Orientation, &mat);
        return true;
    }
    if (s32Orientation < 5 || s32Orientation > 8) return true;
    u8* pu8Turned = static_cast<u8*>(std::malloc(std::size_t(s32Cols) * s32Rows * 3));
    if (pu8Turned == nullptr) return false;
    try {
        const cv::Mat matSource(s32Rows, s32Cols, CV_8UC3, pstImage->pu8Rgb);
        cv::Mat matTurned(s32Cols, s32Rows, CV_8UC3, pu8Turned);
        cv::transpose(matSource, matTurned);  // of the size and type it has: written in place
        if (s32Orientation == 6) cv::flip(matTurned, matTurned, 1);
        if (s32Orientation == 7) cv::flip(matTurned, matTurned, -1);
        if (s32Orientation == 8) cv::flip(matTurned, matTurned, 0);
    } catch (...) {
        std::free(pu8Turned);
        throw;
    }
    std::free(pstImage->pu8Rgb);
    pstImage->pu8Rgb = pu8Turned;
    pstImage->u32Width = static_cast<std::uint32_t>(s32Rows);
    pstImage->u32Height = static_cast<std::uint32_t>(s32Cols);
    return true;
}

}  // namespace

SV_PNG_IMAGE_S ISV_DecodePng(const u8* pu8Data, std::size_t sizeBytes) {
    SV_PNG_IMAGE_S stImage;
    try {
        const SV_PNG_WALK_S stWalk = ISV_WalkPng(pu8Data, sizeBytes);
        if (stWalk.eResult == SV_PNG_WALK_E::Unreadable) return stImage;
        if (stWalk.eResult == SV_PNG_WALK_E::Refused) {
            stImage.eResult = SV_PNG_DECODE_E::Refused;
            stImage.strReason = stWalk.strReason;
            return stImage;
        }
        PngRows stRows;
        if (!PngReadRows(pu8Data, stWalk.sizeEnd, &stRows)) {
            std::free(stRows.pu8Rgb);
            return stImage;
        }
        stImage.pu8Rgb = stRows.pu8Rgb;
        stImage.u32Width = stRows.u32Width;
        stImage.u32Height = stRows.u32Height;
        if (!stWalk.vecExifBefore.empty() || !stWalk.vecExifAfter.empty()) {
            const int s32Orientation = ProbeOrientation(pu8Data, stWalk);
            if (s32Orientation == 0 || !TurnRgb(s32Orientation, &stImage)) {
                std::free(stImage.pu8Rgb);
                return SV_PNG_IMAGE_S();
            }
        }
        stImage.eResult = SV_PNG_DECODE_E::Decoded;
        return stImage;
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    std::free(stImage.pu8Rgb);
    return SV_PNG_IMAGE_S();
}
