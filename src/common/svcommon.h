// Shared records, status codes and globals of the surround-view calibration system.
//
// Conventions used everywhere in the system:
// - Cameras are indexed by SV_CAMERA_ENUM_E; that index is the key of every per-camera map,
//   the index of every per-camera array and the value of every s32Ch / s32CamId argument.
// - Arrays of four per direction are ordered left, right, front, back; arrays of four per
//   vehicle corner front-left, front-right, back-left, back-right.
// - Pixel coordinates follow OpenCV: (0, 0) is the centre of the top-left pixel, x to the
//   right, y down.
// - Failures are status codes, never exceptions: SV_SUCCESS (0), SV_FAILURE (-1), the
//   calibration codes below (negative) and the parameter-file codes (positive).
//
// This header carries no Qt and no OpenCV so that every layer can include it.
#ifndef SV_COMMON_SVCOMMON_H
#define SV_COMMON_SVCOMMON_H

#include <cstdint>
#include <map>
#include <string>

typedef std::int8_t s8;
typedef std::uint8_t u8;
typedef std::int16_t s16;
typedef std::uint16_t u16;
typedef std::int32_t s32;
typedef std::uint32_t u32;
typedef std::int64_t s64;
typedef float f32;
typedef double f64;

#define SV_TRUE true
#define SV_FALSE false

// Status codes shared by every layer.
#define SV_SUCCESS 0
#define SV_FAILURE (-1)

// Status codes of the parameter-file code (returned beside SV_SUCCESS and SV_FAILURE).
#define SV_ERR_MALLOC_FAILED 0x1011    // allocation of a pattern block failed
#define SV_ERR_FILE_OPEN_READ 0x2010   // the parameter file did not open for reading
#define SV_ERR_FILE_OPEN_WRITE 0x2011  // the parameter file did not open for writing
#define SV_ERR_FILENODE_LOST 0x2012    // a required node or key of the parameter file is missing

// Results of a calibration run.
typedef enum {
    CALI_ERR_OPTIMIZE_FAILED_E = -2,  // the observations are unusable or the adjustment failed
    CALI_ERR_MALLOC_FAILED_E = -3,    // the calibrator or its core could not be allocated
    CALI_ERR_TAGPOINT_LOST_E = -4,    // a marker corner was not found
    CALI_ERR_SRCIMAGE_ERR_E = -5,     // a required camera image is missing or unusable
} SV_CALI_ERR_E;

// Camera index. Image files carry the suffixes of CameraImageSuffixes in this order.
typedef enum {
    SV_ENUM_CAMERA_LEFT = 0,
    SV_ENUM_CAMERA_RIGHT = 1,
    SV_ENUM_CAMERA_FRONT = 2,
    SV_ENUM_CAMERA_BACK = 3,
    SV_ENUM_CAMERA_EXTEND1 = 4,  // second left camera
    SV_ENUM_CAMERA_EXTEND2 = 5,  // second right camera
} SV_CAMERA_ENUM_E;

// Number of cameras of the rig (SV_ENUM_CAMERA_LEFT .. SV_ENUM_CAMERA_EXTEND2).
#define SV_CAMERA_COUNT 6

// One camera's intrinsics as the calibration keeps them, in pixels of its source image.
typedef struct {
    f64 f64Fx;
    f64 f64Fy;
    f64 f64Cx;
    f64 f64Cy;
    s32 s32Width;   // source image width
    s32 s32Height;  // source image height
} SV_CAMERA_INTRINSIC_S;

// One camera's pose: x_cam = R(f64Rotate) * x + f64Translate (Rodrigues vector).
typedef struct {
    f64 f64Rotate[3];
    f64 f64Translate[3];
} SV_CAMERA_EXTRINSIC_S;

// An image crossing the engine's boundary. Rows follow each other without a gap.
// s32Channel is a pixel format code:
//   3  three bytes per pixel R, G, B (every image the engine hands out)
//   4  four bytes per pixel; the calibrator keeps bytes 2, 1, 0 and drops byte 3
//   0  packed UYVY, two bytes per pixel
//   2  NV21: the Y plane followed by interleaved V, U; s32Height counts every buffer row
// Size limits (pixels of the image the record shows; NV21: s32Height * 2 / 3 rows):
// - neither side above SV_MAX_IMAGE_SIDE: a larger record is refused by the calibrator's image
//   check (CALI_ERR_SRCIMAGE_ERR_E) and a larger file by SV_LoadImageFile, before decoding (the
//   loader's other limits, on the file and on the decoding work beyond the frame, are in
//   src/calib/svimage_check.h);
// - an image below 16 pixels on a side is taken, but no marker is searched in it (its corners
//   stay -1, as for a camera whose markers were not found).
typedef struct {
    u8* pu8Data;
    s32 s32Reserved0;
    s32 s32Channel;
    s32 s32Width;
    s32 s32Height;
    s32 s32Reserved[4];
} SV_CALI_IMAGE_S;

// Largest width and largest height of an image the engine takes, pixels. Camera frames of a
// surround-view rig are 1 to 8 megapixels (3840 x 2160 the largest): 8192 leaves a factor of 2
// above the widest and 3.8 above the highest, and takes 8K video (7680 x 4320). The engine's
// cost grows with the pixels (docs/measurements.md, "Image files", section "File size and
// sides"). Parameter files hold camera-matrix values below 1280 pixels, so frames wider than
// about 2560 calibrate but do not export (InnerSV_s32SaveToXml).
#define SV_MAX_IMAGE_SIDE 8192

// A rectangle in pixels: top-left corner and size.
typedef struct {
    s32 s32X;
    s32 s32Y;
    s32 s32Width;
    s32 s32Height;
} SV_RECT_S;

// Camera index to image path (8-bit string) and camera index to image record; both are
// walked in ascending camera index.
typedef std::map<s32, std::string> CameraFileMap;
typedef std::map<s32, SV_CALI_IMAGE_S> CameraImageMap;

// Lens coefficient k1 of the last successful bundle adjustment (1 / p of the fitted lens
// model); 0 before the first one. Saved as the first distortion value of every calibrated
// camera and read directly by the look-up tables, the guide lines and the 3D surface.
extern f64 g_f64DistortCoef;

// File-name suffixes of the cameras' images, by camera index: the main window assigns the
// files of a folder to cameras by them and the export names the camera images after them.
// One table for the whole program.
inline const std::string CameraImageSuffixes[SV_CAMERA_COUNT] = {"_l.jpg", "_r.jpg", "_f.jpg",
                                                                 "_b.jpg", "_l2.jpg", "_r2.jpg"};

// Names of the cameras' places on the vehicle, by camera index, for the lines that name a
// camera ("camera 4 (second left)"); "unknown" for an index outside the ring.
inline const char* ISV_CameraPlaceName(s32 s32Camera) {
    static const char* const kNames[SV_CAMERA_COUNT] = {"left", "right", "front", "back", "second left", "second right"};
    return s32Camera >= 0 && s32Camera < SV_CAMERA_COUNT ? kNames[s32Camera] : "unknown";
}

// Names of the four view images of the 3D view (left, right, front, back). A namespace-scope
// constant: every source that includes this header builds its own copy.
const std::string ViewImageNames[4] = {"left_view.png", "right_view.png", "front_view.png",
                                       "back_view.png"};

#endif  // SV_COMMON_SVCOMMON_H
