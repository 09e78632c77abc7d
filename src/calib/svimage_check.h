// The header check of SV_LoadImageFile: which image an encoded file will decode to, read from
// its bytes before any pixel is decoded. Internal to the image loader; the loader's fuzz target
// and tests call it directly.
//
// The size it reads is the size the decoder of the same bytes builds. JPEG and TIFF headers
// are read by the very libraries OpenCV decodes them with (libjpeg's jpeg_read_header,
// libtiff's directory), so no hand-written walk can read a header differently from the
// decoder; BMP and PBM / PGM / PPM, which OpenCV parses itself, are read as OpenCV's readers
// read them (svimage_check.cpp says how). A PNG's size stands at a fixed place, in its first
// chunk IHDR, which libpng reads as it stands; the check walks the chunk structure
// (ISV_WalkPng, svimage_png.h) and reads no chunk's data, which the loader's own PNG decoder
// reads through libpng. Besides the size, the check bounds the work a decoder may do beyond
// the frame: the work of the JPEG scans libjpeg decodes (SV_MAX_JPEG_SCAN_WORK), the eXIf bytes of a PNG
// (SV_MAX_PNG_EXIF_BYTES, and no PNG chunk may run past the end of the file), the bytes libtiff
// copies for a TIFF's tags as it opens it (no more than the file holds: the one walk of a header
// by hand, an upper bound that reads every entry of the first directory), the TIFF tile or strip
// buffer OpenCV allocates (SV_MAX_TIFF_SPARE_TILE_BYTES), the pixels libtiff decodes for its tiles
// (SV_MAX_TIFF_TILE_DECODE, SV_TIFF_TILE_BORDER), the bytes libtiff reads for a TIFF's
// strips or tiles (no more than the file holds), the scans of the JPEG streams in
// them (SV_MAX_TIFF_JPEG_SCANS) and the set-ups of libtiff's RGBA reader for its tiles
// (SV_MAX_TIFF_SETUP_WORK).
#ifndef SV_CALIB_SVIMAGE_CHECK_H
#define SV_CALIB_SVIMAGE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "svcommon.h"

// Outcome of the header check.
enum class SV_IMAGE_CHECK_E {
    Accepted,    // a camera frame format of a size the engine takes: hand the bytes to the decoder
    Unreadable,  // not an accepted format, or a header cut short or malformed (no message)
    TooLarge,    // an accepted format declaring a side above SV_MAX_IMAGE_SIDE
    Refused,     // an accepted format of an accepted size whose decoding would cost more than its
                 // frame, or a PNG whose chunks run past the end of the file (strReason says what)
};

// Result of ISV_CheckImageBytes. Width and height are set for Accepted and TooLarge: the size
// the decoder builds, before a JPEG or PNG is turned by its EXIF orientation (a TIFF's decoder
// turns it itself, so its size is the turned one); strReason is set for Refused.
struct SV_IMAGE_CHECK_S {
    SV_IMAGE_CHECK_E eResult = SV_IMAGE_CHECK_E::Unreadable;
    std::uint32_t u32Width = 0;
    std::uint32_t u32Height = 0;
    std::string strReason;
    // Accepted TIFF that OpenCV decodes only from a file mapped in memory, as cv::imread reads it
    // (uncompressed tiles: svimage_check.cpp says why); any other file decodes from its bytes.
    bool bDecodeMapped = false;
};

// Looks at the encoded image in pu8Data[0, sizeBytes) and decides whether OpenCV may decode it.
// Never throws but std::bad_alloc; writes nothing, keeps no state.
SV_IMAGE_CHECK_S ISV_CheckImageBytes(const u8* pu8Data, std::size_t sizeBytes);

#endif  // SV_CALIB_SVIMAGE_CHECK_H
