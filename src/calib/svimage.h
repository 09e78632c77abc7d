// Image files to image records and back.
//
// Records handed out here own a heap buffer of s32Width * s32Height * 3 bytes, rows packed,
// bytes R, G, B (s32Channel 3). Only SV_LoadImageFile allocates a buffer for the caller;
// every other engine function that fills an SV_CALI_IMAGE_S points into engine-owned pixels.
#ifndef SV_CALIB_SVIMAGE_H
#define SV_CALIB_SVIMAGE_H

#include <string>

#include "svcommon.h"

// Reads one image file (any format OpenCV decodes) into *out as R, G, B bytes.
// Returns 0, or -1 with every field of *out cleared when the file gives no image, the image
// is too large to address or the buffer cannot be allocated.
s32 SV_LoadImageFile(const std::string* path, SV_CALI_IMAGE_S* out);

// Releases the buffer of a record filled by SV_LoadImageFile; a null pu8Data does nothing.
void SV_FreeImage(SV_CALI_IMAGE_S* image);

#endif  // SV_CALIB_SVIMAGE_H
