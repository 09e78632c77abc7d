// The header check of SV_LoadImageFile: which image an encoded file will decode to, and whether
// decoding it would cost more than its frame, read from its bytes before any pixel is decoded.
// Internal to the image loader; the loader's fuzz target and tests call it directly.
//
// JPEG and TIFF headers are read by the libraries OpenCV decodes them with (libjpeg, libtiff),
// PNG's IHDR as libpng reads it, BMP and PNM headers as OpenCV's own readers parse them, so the
// size read is the size the decoder builds. The limits below bound what a decoder may spend
// beyond the frame; each names the program that measures it and its section of
// docs/measurements.md, region "Image files". build/tools/imageload_costs prints every rule's
// honest and costly files beside the frame's honest progressive JPEG; build/bench/imageload_bench
// times the honest loads.
#ifndef SV_CALIB_SVIMAGE_CHECK_H
#define SV_CALIB_SVIMAGE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "svcommon.h"

// ---- Limits of the image loader --------------------------------------------------------

// Largest image file SV_LoadImageFile reads, bytes (read whole into memory, decoded from there).
// The largest real encoding of an 8192 x 8192 frame, an ASCII PPM of 16-bit samples, takes 1152
// MiB; 1.5 GiB stays an int, as cv::imdecode takes the byte count. Section "File size and sides".
#define SV_MAX_IMAGE_FILE_BYTES (3ull << 29)

// Largest work of the scans of a JPEG, as a multiple of the work of libjpeg's own progressive
// encoding of the same frame, counted over the scans libjpeg decodes (weights in
// svimage_check.cpp); besides, first scans may code each coefficient once. The deepest honest
// scripts take 1.45 times. Section "JPEG scans"; build/tools/imageload_costs jpeg.
#define SV_MAX_JPEG_SCAN_WORK 2

// Largest number of bytes the eXIf chunks of a PNG may hold together, fields included. EXIF
// comes from JPEG's APP1 segment (65533 bytes at most); OpenCV's EXIF parser costs the square
// of a crafted block's size. Section "PNG chunks"; build/tools/imageload_costs png.
#define SV_MAX_PNG_EXIF_BYTES (96u << 10)

// Largest number of entries of a TIFF's first directory. libtiff's directory read costs the
// square of the entries of tags it does not know (each gets a field and a value of its own);
// honest writers write at most a few dozen. Section "TIFF directory";
// build/tools/imageload_costs directory.
#define SV_MAX_TIFF_DIRECTORY_ENTRIES 1024

// Largest tile or strip buffer OpenCV may allocate (RGBA, 4 bytes a pixel) for a TIFF whose
// tiles or strips are larger than its image rounded up to 16: the writers' default 256 x 256
// tiles and 8 KiB strips on small images need 256 KiB. Section "TIFF segment buffers";
// build/tools/imageload_costs buffer.
#define SV_MAX_TIFF_SPARE_TILE_BYTES (16u << 20)

// Largest number of scans a pixel of a JPEG-compressed TIFF is decoded by, on average over the
// streams of its strips or tiles (libtiff's writers write 1 scan, 3 or 4 non-interleaved).
// Section "TIFF JPEG streams"; build/tools/imageload_costs jpegtiff.
#define SV_MAX_TIFF_JPEG_SCANS 4

// The pixels libtiff decodes for a TIFF's tiles (each whole, also past the image) may be
// SV_MAX_TIFF_TILE_DECODE times the frame's and a border of SV_TIFF_TILE_BORDER pixels around
// it: any grid of tiles of up to 512 (the writers' largest defaults) fits the border alone.
// Section "TIFF tiles decoded"; build/tools/imageload_costs tiles.
#define SV_MAX_TIFF_TILE_DECODE 2
#define SV_TIFF_TILE_BORDER 512

// Largest work of the set-ups of libtiff's RGBA reader for a TIFF's strips or tiles (one call
// each, its colour conversion built afresh: prices in svimage_check.cpp), as a multiple of the
// work of the frame's honest decoding. Section "TIFF decoder set-ups";
// build/tools/imageload_costs setup.
#define SV_MAX_TIFF_SETUP_WORK 2

// Fewest pixels a frame counts as against SV_MAX_TIFF_SETUP_WORK: a smaller frame's strips or
// tiles may take the set-ups of a frame of this many pixels, tens of milliseconds. Section "TIFF
// decoder set-ups"; build/tools/imageload_costs setup.
#define SV_TIFF_SETUP_SMALLEST_FRAME (1u << 21)

// Largest dictionary an LZMA stream, or window a ZSTD frame, of a TIFF's strip or tile may
// declare, bytes: liblzma and zstd allocate it before decoding, whatever the stream decodes to.
// The writers' presets declare up to 64 MiB (LZMA preset 9; ZSTD levels up to 21).
// Section "TIFF stream windows"; build/tools/imageload_costs window.
#define SV_MAX_TIFF_STREAM_WINDOW (1ull << 26)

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
