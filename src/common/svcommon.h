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
//   check (CALI_ERR_SRCIMAGE_ERR_E) and a larger file by SV_LoadImageFile, before decoding
//   (which also bounds the decoding work beyond the frame: SV_MAX_JPEG_SCAN_WORK,
//   SV_MAX_PNG_EXIF_BYTES, SV_MAX_TIFF_SPARE_TILE_BYTES, SV_MAX_TIFF_TILE_DECODE,
//   SV_MAX_TIFF_JPEG_SCANS, SV_MAX_TIFF_SETUP_WORK, SV_MAX_IMAGE_FILE_BYTES below);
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
// surround-view rig are 1 to 8 megapixels (3840 x 2160 the largest); 8192 leaves a factor of 2
// above the widest and of 3.8 above the highest frame, and 8K video (7680 x 4320) still fits.
// The engine's cost grows with the pixels: a 16000 x 16000 image took 5 minutes and 12 GB;
// 8192 x 8192 images of noise take about 10 s per camera, 2.5 GB for a run of two cameras.
// Calibrating is not exporting: the parameter file holds camera-matrix values below 1280
// pixels, so a camera whose principal point or focal length reaches that (frames wider than
// about 2560 pixels) calibrates but its export is refused (InnerSV_s32SaveToXml).
#define SV_MAX_IMAGE_SIDE 8192

// Largest work of the scans of a JPEG SV_LoadImageFile takes, as a multiple of the work of
// libjpeg's own progressive encoding of the same frame (its components, sampling and size).
// The work is counted over the scans libjpeg decodes, read from their headers as libjpeg's
// marker reader walks the file (the scans of an EXIF thumbnail and whatever follows the EOI
// are not decoded and do not count): every scan walks each of its blocks, a refinement scan
// each coefficient of its band in every block (svimage_check.cpp gives the weights and their
// measurements). Besides, the first scans of a JPEG may code each coefficient of the frame
// once at most, as the standard has every encoder do: the data a first scan decodes is the
// costly part of a file, and a repeated first scan decodes it again.
// Honest files, measured: every writer's baseline file 0.04-0.06 (camera-like, noise and
// 1-bit noise at quality 100; 4:2:0, 4:2:2, 4:4:0, 4:1:1, 4:4:4, grey, RGB, CMYK; restart
// intervals, arithmetic coding, non-interleaved scans; EXIF with baseline and progressive
// thumbnails, ICC and MPF segments, 8 MB of data after the EOI); every progressive writer 1.00
// (libjpeg-turbo's cjpeg and jpegtran, ImageMagick, GraphicsMagick, OpenCV, Pillow, GDAL all
// write libjpeg's script, 6 to 18 scans, also in arithmetic coding); cjpeg -scans with mozjpeg's
// deepest successive approximation (12 scans) 1.38 and 1.45 at 4:4:4, a grey image refined
// three times 1.37, an RGB image whose every component starts 4 bits down 1.81. 2 leaves a
// factor of 1.38 above the deepest of those (a script that starts every component 4 bits down,
// 20 scans, written by no encoder, reaches 2.1 to 2.5 and is refused). Hostile files at the
// bound, 8192 x 8192, one core: AC refinements of camera-like content repeated to the limit
// load in 2.5 s (4:2:0; its honest progressive encoding 1.1 s), 4.0 s (4:4:4; 1.7 s, noise 4.0 s),
// 1.8 s (grey; 0.8 s), of noise in 6.2 s (4:4:4; 4.0 s), of flat content in 0.8-0.9 s (also a file
// of 417 bytes in arithmetic coding; 0.6 s), in the memory of the honest progressive encoding
// (400-600 MB). Today's files of 46 repeated refinements took 2.6-3.0 s (flat, 268 KB and 926
// bytes), of 20 on camera-like content 5.2 s, 100 such scans 7 to 31 s.
#define SV_MAX_JPEG_SCAN_WORK 2

// Largest number of bytes the eXIf chunks of a PNG SV_LoadImageFile takes may hold together,
// their length, type and CRC fields included. EXIF was made for JPEG's APP1 segment, at most
// 65533 bytes, and writers carry it from there into PNG; OpenCV reads only the orientation of
// it. OpenCV's EXIF parser costs the square of a crafted block's size (each directory entry
// may copy a string as long as the block; measured on a 1 x 1 PNG, one core: 64 KiB 0.1 s,
// 96 KiB 0.2 to 0.3 s, 128 KiB 0.4 s, 256 KiB 1.7 s, 1 MiB 21 s), so the bound stays near what
// a JPEG's EXIF may cost: 96 KiB leaves a factor of 1.5 above the largest APP1 EXIF.
#define SV_MAX_PNG_EXIF_BYTES (96u << 10)

// Largest tile or strip buffer SV_LoadImageFile lets OpenCV allocate for a TIFF whose tiles, or
// strips of RowsPerStrip rows, are larger than the image needs (its sides rounded up to 16):
// OpenCV reads every segment into one RGBA buffer of the whole segment, 4 bytes a pixel.
// libtiff (tiffcp -t) and ImageMagick write their default 256 x 256 tiles, 256 KiB, also for a
// 16 x 16 image, and libtiff's default strips of about 8 KiB hold more rows than a small image
// has (a 16 x 16 image in one strip of 64 rows); GDAL, ImageMagick and OpenCV write at most the
// image's rows. 16 MiB (2048 x 2048) leaves a factor of 64 above that and costs milliseconds,
// where a 16000 x 16000 tile on a 16 x 16 image took 1.1 GB and 3 to 8 s before its decode
// failed, and 5.9 million rows per strip on a 48 x 32 image reserved 1.1 GB (any compression
// but none, whose single strip libtiff cuts into small ones itself).
#define SV_MAX_TIFF_SPARE_TILE_BYTES (16u << 20)

// Largest number of scans a pixel of a JPEG-compressed TIFF is decoded by, on average over the
// JPEG streams of its strips or tiles: each stream's scans (counted as a JPEG file's are, the
// byte pairs FF DA in its bytes) times the pixels it decodes, added up, against this limit
// times the pixels of all strips or tiles. TIFF writers (libtiff's codec as tiffcp, OpenCV, GDAL
// and ImageMagick use it) write baseline streams of 1 scan, measured on 127 JPEG TIFFs of
// theirs: strips of 8 to 64 rows and single strips, tiles of 16 to 512, separate planes, YCbCr
// and RGB, images of 16 x 16 to 8192 x 8192; a non-interleaved baseline stream has one scan per
// component (3, or 4 for CMYK). A scan costs up to about 0.45 s at 8192 x 8192 (an AC refinement
// of all 63 coefficients), so the limit is set by the worst files at it: an 8192 x 8192 JPEG TIFF
// whose streams hold 4 such scans each loads in 1.7-1.9 s of camera-like content (1.6 times an
// honest progressive JPEG of 1.1 s, 1.9 times the honest JPEG TIFF) and in 3.3 s of noise (1.5
// times the honest JPEG TIFF of that noise), at 5 scans in 2.3 and 4.1 s, at 8 in 4.2 and 6.3 s.
// The JPEG files' 100 scans were no bound for this: libtiff stops a stream at its 100th
// scan itself, and 256 tiles of 99 scans each took 4.8 s (flat content) to 31 s (camera-like).
#define SV_MAX_TIFF_JPEG_SCANS 4

// Largest number of pixels libtiff decodes for the tiles of a TIFF, as a multiple of its frame's
// pixels, beyond a border of SV_TIFF_TILE_BORDER pixels around the frame (one tile across and one
// down of the writers' largest default tiles): the tiles of a W x H image may hold
// SV_MAX_TIFF_TILE_DECODE * W * H + SV_TIFF_TILE_BORDER * (W + H + SV_TIFF_TILE_BORDER) pixels.
// OpenCV reads every tile once and libtiff decodes it whole, also where it reaches past the image,
// so a tile far larger than its image (within SV_MAX_TIFF_SPARE_TILE_BYTES) is decoded whole for
// every row or column of tiles: tiles of 262144 x 16 on a 16 x 8192 image decode 2^31 pixels.
// Measured (one core, libtiff 4.5, OpenCV 4.6; the frames' honest progressive JPEG beside them):
// 16 x 1000 in tiles of 262144 x 16 (LZMA) 3.1 s (JPEG 5 ms), 16 x 8192 24 s (8-bit RGB) and 53 s
// (16-bit RGBA, 120 MB), 8192 x 8192 in tiles of 16 x 262144 41 s (JPEG 1.3 s); all now refused.
// Honest side: any grid of tiles of up to 512 on any image fits the border alone (a 16 x 8192
// image in GDAL's 512 x 512 tiles: 4194304 pixels against 4726784, 1.13; a 16 x 16 image in one
// tile of 512 x 512: 262144 against 279040, 1.06, the closest of the 6783 TIFFs of every writer
// measured at 16 x 16, 640 x 480 and 1920 x 1080, none of which it refuses); larger tiles fit
// while they reach past the image by no more than its pixels. Costly side, at the bound: 16-bit
// RGBA in LZMA (the costliest decoding per pixel measured) of 16 x 16 in a tile of 512 x 544 loads
// in 10 ms, of 16 x 8192 in tiles of 576 x 512 in 0.11 s, of 1000 x 1000 in a tile of 1008 x 3248
// in 0.23 s (114 MB; its honest LZMA strips 0.32 s, its JPEG 19 ms); 8-bit RGB of 8192 x 8192 in
// tiles of 16 x 16384 (ZSTD, twice the frame) in 1.0 s and 610 MB (its honest ZSTD strips 0.84 s,
// 620 MB; its JPEG 1.3 s, 470 MB).
#define SV_MAX_TIFF_TILE_DECODE 2
#define SV_TIFF_TILE_BORDER 512

// Largest work of the decoder's set-ups of a TIFF's tiles beyond one per row of the image and one
// per tile of a row of tiles, as a multiple of the work of decoding an honest encoding of the frame
// (the set-ups and their measurements are in svimage_check.cpp). OpenCV reads a TIFF into 8-bit
// colour one tile, or one strip, per call of libtiff's RGBA reader, which builds its colour
// conversion afresh for every call: 2.5 us for 8-bit RGB to 60 us for CIELab. Strips of one row,
// written by libtiff, GDAL, ImageMagick and OpenCV by default wherever a row holds 8 KiB or more,
// are taken whatever they cost (at most 0.5 s for 8192 rows). Files in 16 x 16 tiles, the finest
// TIFF allows, on an 8192 x 8192 frame whose honest progressive JPEG decodes in 1.7 s (deflate, one
// core; the set-ups counted, against the frame): 8-bit RGB 1.3 s (0.7), palette 1.4 s (0.7), YCbCr
// 2.4 s (1.1), all taken; 16-bit RGB 6.2 s (6.0), 16-bit RGBA of unassociated alpha 8.9 s (7.5),
// CIELab 17.4 s (9.3), all refused. On a second machine (its JPEG 1.0-1.15 s; the alpha and 16-bit
// tables priced from there, svimage_check.cpp): 8-bit RGB in separate planes 2.1 s in ZSTD (1.5),
// 1.5 s in LERC (0.9), 10.5 s in LZMA (1.8; its honest LZMA 8.1 s), taken; 8-bit RGBA of
// unassociated alpha 3.1 s in deflate (2.2; marked associated, the same streams, 1.6 s), in
// separate planes 4.1 s (ZSTD, 3.4), 3.2 s (LERC, 2.6), 13.1 s (LZMA, 3.9), grey with
// unassociated alpha in separate planes 2.7 s (ZSTD, 2.6), 3.3 s (LERC, 2.3), 16-bit grey with
// alpha in separate planes (GDAL's band interleaving) 8.4-9.6 s (deflate, LZW, PackBits; 7.3-7.8),
// all refused. 2 leaves a factor of 1.08 above the costliest set-ups of those taken (8-bit RGB in
// separate planes of LZMA, 1.85) and of 1.1 below the cheapest refused (8-bit RGBA of unassociated
// alpha in deflate, 2.2; in PackBits, LZW or no compression its set-ups come to 1.96 and it is
// taken). The 16 x 16 tiles taken load within 1.95 times the honest JPEG (LZMA: 1.3 times its own);
// a file at the limit, its set-ups twice the frame's honest decoding and its pixels what they cost
// in any encoding of its colour space (in CIELab, the costliest, as much as the JPEG), within three
// times. Of 1437 TIFFs of libtiff (tiffcp), GDAL, ImageMagick and OpenCV in every colour space and
// sample layout, every one OpenCV decodes loads in the writers' default strips and tiles and in
// strips of one row; 16 x 16 tiles would be refused in CIELab from about 340 x 340 and in 16-bit
// RGB(A) and grey with alpha in separate planes from about 400 x 400, but a frame under a megapixel
// counts as one (SV_TIFF_SETUP_SMALLEST_FRAME), so they are refused from about 640 x 480 to 800 x
// 600 up (640 x 480 CIELab tiles load in 80 ms, its honest progressive JPEG in 8 ms). Of 2261 TIFFs
// per size of tiffcp, GDAL, ImageMagick, PIL, tifffile and OpenCV (every colour space, depth,
// sample layout and compression they write; default strips and tiles, strips of one row, tiles of
// 16, 256 and 512), every one cv::imread decodes loads equal to it at 16 x 16 (2047) and 640 x 480
// (2042); at 1920 x 1080 1928 of 2042 do, the 114 others all in 16 x 16 tiles of 16-bit samples,
// unassociated alpha, CIELab or four separate planes of LZMA or JPEG (2.9 to 15 times the frame's
// progressive JPEG; 31 of them loaded before the alpha and 16-bit tables were priced as measured)
// but 3 of RGB in separate planes of WebP (14 ms, the JPEG 28 ms; WebP's stream start keeps the
// costliest price measured).
#define SV_MAX_TIFF_SETUP_WORK 2

// Fewest pixels a frame counts with against SV_MAX_TIFF_SETUP_WORK: a smaller frame's tiles may take
// the set-ups of a frame of a megapixel, whose honest decoding takes 17-25 ms (twice that: 35-50 ms,
// well within the few hundred milliseconds a frame under a megapixel may take). Without it 16 x 16
// tiles of 16-bit RGB(A) on 640 x 480 frames, 30 to 40 ms, were refused at 3.3 to 4.4 times the
// work of their frame. 16 x 16 tiles then load in 16-bit RGB(A) and CIELab up to about 640 x 480
// (16-bit RGB up to 800 x 600; 640 x 480 CIELab tiles in 80 ms, their progressive JPEG 8 ms), where
// they were refused from about 600 x 600 (16-bit) and 340 x 340 (CIELab) up.
#define SV_TIFF_SETUP_SMALLEST_FRAME (1u << 20)

// Largest image file SV_LoadImageFile reads, bytes: the whole file is read into memory once and
// decoded from there. The largest real encodings of an 8192 x 8192 frame: 16-bit RGB TIFF or
// PPM 384 MiB, 16-bit RGBA TIFF or PNG in stored deflate blocks 512 MiB, ASCII PPM of 8-bit
// samples at most 12 bytes a pixel (768 MiB) and of 16-bit samples 18 (1152 MiB). 1.5 GiB leaves
// a factor of 1.33 above the largest ASCII file and of 3 above every binary one, and keeps the
// byte count an int, as OpenCV's decoder takes it.
#define SV_MAX_IMAGE_FILE_BYTES (3ull << 29)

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
