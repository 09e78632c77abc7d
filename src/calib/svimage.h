// Image files to image records and back.
//
// Records handed out here own a heap buffer of s32Width * s32Height * 3 bytes, rows packed,
// bytes R, G, B (s32Channel 3). Only SV_LoadImageFile allocates a buffer for the caller;
// every other engine function that fills an SV_CALI_IMAGE_S points into engine-owned pixels.
//
// Files: the file is read once, whole, into memory (ISV_ReadRegularFile: a FIFO, device or
// folder is refused unread, as is a file above SV_MAX_IMAGE_FILE_BYTES, each with an error line
// naming the file and why), and those same bytes are checked and then decoded, so the file
// cannot change in between: PNG by libpng directly (svimage_png.h: nothing but the pixels is
// inflated, no text chunk, nothing after the last row), the other formats by cv::imdecode (a TIFF
// in uncompressed tiles, which libtiff reads only from a mapped file, by cv::imread of a sealed
// file in memory holding the same bytes). The format is recognised from the first bytes, not the
// name. Taken are the formats cameras write: JPEG, PNG, BMP, TIFF (BigTIFF too) and PBM / PGM /
// PPM; any other content is an unreadable file and never reaches a decoder. The check
// (svimage_check.h) reads the size the decoder will build: JPEG and TIFF headers through libjpeg
// and libtiff, the libraries OpenCV decodes them with, PNG's from its IHDR after a walk of its
// chunks, BMP and PNM headers as OpenCV's own readers parse them. An image wider or higher than
// SV_MAX_IMAGE_SIDE (8192) pixels is refused from that size, before any pixel is decoded, with an
// error line naming the file and the size; so is, with a line saying why, a file whose decoding
// would cost far more than its frame: a JPEG whose first scans code a coefficient twice or whose
// scans take more than SV_MAX_JPEG_SCAN_WORK times the work of a progressive encoding of its
// frame, a PNG whose eXIf chunks exceed SV_MAX_PNG_EXIF_BYTES or with a chunk running past the end
// of the file (its length is never taken as an allocation), a TIFF whose tags' data would have
// libtiff copy more bytes than the file holds, whose tiles or strips are larger than the image
// needs beyond SV_MAX_TIFF_SPARE_TILE_BYTES, whose tiles hold more than SV_MAX_TIFF_TILE_DECODE
// times its pixels and a border of SV_TIFF_TILE_BORDER, whose strips or tiles share bytes, whose
// JPEG streams hold more than SV_MAX_TIFF_JPEG_SCANS scans a pixel, whose tiles take set-ups of
// more than SV_MAX_TIFF_SETUP_WORK times the work of the frame, or that uses old-style JPEG
// (svimage_check.cpp says why). After decoding, the image must have the checked size (sides swapped where an
// orientation tag turned it) and again no side above the limit. Pixels and orientation are
// those cv::imread gives for the same file.
#ifndef SV_CALIB_SVIMAGE_H
#define SV_CALIB_SVIMAGE_H

#include <cstddef>
#include <string>

#include "svcommon.h"

// Reads one image file (JPEG, PNG, BMP, TIFF, PBM / PGM / PPM) into *out as R, G, B bytes.
// Returns 0, or -1 with every field of *out cleared when the path gives no regular file, the
// file gives no image (another format, a header cut short or malformed, undecodable pixels),
// the image is larger than SV_MAX_IMAGE_SIDE on a side, its decoding would cost more than its
// frame (see above) or the buffer cannot be allocated.
s32 SV_LoadImageFile(const std::string* path, SV_CALI_IMAGE_S* out);

// What SV_LoadImageFile does with a file's bytes once it has read them: the check, the decoding
// and the record, from pu8Data[0, sizeBytes) (at most SV_MAX_IMAGE_FILE_BYTES), with strName
// in the error lines where the file's path stands. Same results. Internal to the image loader;
// its fuzz target calls it.
s32 ISV_LoadImageBytes(const std::string& strName, const u8* pu8Data, std::size_t sizeBytes, SV_CALI_IMAGE_S* out);

// Releases the buffer of a record filled by SV_LoadImageFile; a null pu8Data does nothing.
void SV_FreeImage(SV_CALI_IMAGE_S* image);

#endif  // SV_CALIB_SVIMAGE_H
