// Image files to image records and back.
//
// Records handed out here own a heap buffer of s32Width * s32Height * 3 bytes, rows packed,
// bytes R, G, B (s32Channel 3). Only SV_LoadImageFile allocates a buffer for the caller;
// every other engine function that fills an SV_CALI_IMAGE_S points into engine-owned pixels.
//
// Files: the file is read once, whole, into memory (a FIFO, device or folder is refused unread,
// as is a file above SV_MAX_IMAGE_FILE_BYTES, each with an error line naming the file and why),
// and those same bytes are checked and decoded, so the file cannot change in between. The format
// is recognised from the first bytes, not the name: JPEG, PNG, BMP, TIFF (BigTIFF too) and PBM /
// PGM / PPM, the formats cameras write; any other content is an unreadable file and never reaches
// a decoder. PNG decodes through libpng directly (svimage_png.h), the others through
// cv::imdecode (a TIFF in uncompressed tiles through cv::imread of a sealed in-memory copy).
// Before decoding, the check (svimage_check.h) reads the size the decoder will build and refuses
// an image above SV_MAX_IMAGE_SIDE (8192) on a side, and a file whose decoding would cost far more
// than its frame, each with an error line saying why; its limits and their measurements are listed
// there. After decoding, the image must have the checked size (sides swapped where an orientation
// tag turned it). Pixels and orientation are those cv::imread gives for the same file.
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
