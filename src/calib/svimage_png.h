// PNG files, read over their bytes in memory: the walk of their chunks (the PNG branch of the
// loader's header check) and their decoder (the PNG branch of SV_LoadImageFile). Internal to
// the image loader; its tests call it directly.
//
// What is read: the signature, the chunk structure (every chunk's length and type, up to IEND),
// IHDR, PLTE, tRNS, the IDAT stream up to the last row of pixels, and the eXIf chunks, which
// only tell the orientation. What is skipped unread (libpng checks its CRC and nothing more):
// every other chunk, known or not -- the text chunks tEXt, zTXt and iTXt (nothing of them is
// inflated), iCCP, cHRM, gAMA, sRGB, sBIT, bKGD, hIST, pHYs, oFFs, pCAL, sCAL, sPLT, sTER,
// tIME -- and whatever the IDAT stream holds after the last row (libpng's progressive reader
// stops inflating there), and everything after IEND. No skipped chunk changes the pixels:
// OpenCV's PNG reader applies no transformation that reads one (no gamma, no background, no
// colour profile), only PLTE and tRNS.
//
// Pixels are those cv::imread(IMREAD_COLOR) gives for the same bytes, as R, G, B bytes with
// packed rows (OpenCV's B, G, R reordered): 16-bit samples cut to their high byte, alpha
// dropped (tRNS too), palette and grey expanded to R, G, B, interlaced images put together;
// then turned by the file's eXIf Orientation exactly as OpenCV turns it.
#ifndef SV_CALIB_SVIMAGE_PNG_H
#define SV_CALIB_SVIMAGE_PNG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "svcommon.h"

// Outcome of the chunk walk.
enum class SV_PNG_WALK_E {
    Walked,      // signature, IHDR, chunks within the file up to IEND
    Unreadable,  // no PNG signature, fewer than 24 bytes, a first chunk that is no 13-byte
                 // IHDR, or a chunk type that is not four letters (no message)
    Refused,     // a chunk runs past the end of the file, the file ends before IEND, or its
                 // eXIf chunks exceed SV_MAX_PNG_EXIF_BYTES (strReason says which)
};

// One chunk of a PNG file: where it starts (its length field) and its size with length,
// type and CRC.
struct SV_PNG_CHUNK_S {
    std::size_t sizeOffset = 0;
    std::size_t sizeBytes = 0;
};

// Result of ISV_WalkPng. Width and height are IHDR's as the file declares them, set for
// Walked and Refused; the rest is set for Walked.
struct SV_PNG_WALK_S {
    SV_PNG_WALK_E eResult = SV_PNG_WALK_E::Unreadable;
    std::uint32_t u32Width = 0;
    std::uint32_t u32Height = 0;
    std::size_t sizeEnd = 0;                   // bytes up to the end of IEND's CRC
    std::vector<SV_PNG_CHUNK_S> vecExifBefore;  // eXIf chunks before the first IDAT, in order
    std::vector<SV_PNG_CHUNK_S> vecExifAfter;   // eXIf chunks after it, in order
    std::string strReason;
};

// True when pu8Data[0, sizeBytes) starts with the PNG signature.
bool ISV_IsPng(const u8* pu8Data, std::size_t sizeBytes);

// Walks the chunks of the PNG in pu8Data[0, sizeBytes): the signature, IHDR first with length
// 13, then every chunk's type and length within the file up to IEND. Reads no chunk's data and checks
// no CRC (the decoder does). Never throws but std::bad_alloc.
SV_PNG_WALK_S ISV_WalkPng(const u8* pu8Data, std::size_t sizeBytes);

// Outcome of the decoder.
enum class SV_PNG_DECODE_E {
    Decoded,  // pu8Rgb holds the image
    Failed,   // libpng refused the file, rows are missing, or memory ran out (no message)
    Refused,  // the walk refused it (strReason says why)
};

// Result of ISV_DecodePng. For Decoded, pu8Rgb is a malloc'd buffer of u32Width * u32Height * 3
// bytes that the caller frees (std::free); the size is the turned one.
struct SV_PNG_IMAGE_S {
    SV_PNG_DECODE_E eResult = SV_PNG_DECODE_E::Failed;
    u8* pu8Rgb = nullptr;
    std::uint32_t u32Width = 0;
    std::uint32_t u32Height = 0;
    std::string strReason;
};

// Decodes the PNG in pu8Data[0, sizeBytes) to the pixels and orientation cv::imread gives
// (see above). A file whose IHDR declares a side above SV_MAX_IMAGE_SIDE fails. Never throws.
SV_PNG_IMAGE_S ISV_DecodePng(const u8* pu8Data, std::size_t sizeBytes);

#endif  // SV_CALIB_SVIMAGE_PNG_H
