// Image files to image records and back.
//
// Records handed out here own a heap buffer of s32Width * s32Height * 3 bytes, rows packed,
// bytes R, G, B (s32Channel 3). Only SV_LoadImageFile allocates a buffer for the caller;
// every other engine function that fills an SV_CALI_IMAGE_S points into engine-owned pixels.
//
// Files: the format is recognised from the first bytes, not the name. Taken are the formats
// cameras write: JPEG, PNG, BMP, TIFF and PBM / PGM / PPM; any other content is an unreadable
// file and never reaches a decoder. An image wider or higher than SV_MAX_IMAGE_SIDE (8192)
// pixels is refused from the size its header declares, before any pixel is decoded, with an
// error line naming the file and the size.
#ifndef SV_CALIB_SVIMAGE_H
#define SV_CALIB_SVIMAGE_H

#include <string>

#include "svcommon.h"

// Reads one image file (JPEG, PNG, BMP, TIFF, PBM / PGM / PPM) into *out as R, G, B bytes.
// Returns 0, or -1 with every field of *out cleared when the file gives no image (another
// format, a header cut short or malformed, undecodable pixels), the image is larger than
// SV_MAX_IMAGE_SIDE on a side or the buffer cannot be allocated.
s32 SV_LoadImageFile(const std::string* path, SV_CALI_IMAGE_S* out);

// Releases the buffer of a record filled by SV_LoadImageFile; a null pu8Data does nothing.
void SV_FreeImage(SV_CALI_IMAGE_S* image);

#endif  // SV_CALIB_SVIMAGE_H
