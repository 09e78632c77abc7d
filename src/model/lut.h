// Bird's-eye look-up tables and the rear driving aids built from the same geometry.
//
// Where it lives: the table build in lut.cpp (its working records and steps in lut_internal.h),
// composing an image from ready tables in lut_apply.cpp, the camera projection the tables share
// with the driving aids in lut_projection.h, the driving aids in lut_guidelines.cpp.
//
// Frames and units
// - Normalised vehicle frame: x across the vehicle (positive to the right), y along it
//   (positive forwards), z up, origin on the ground at the vehicle centre (mid total length).
//   Lengths are vehicle-size units divided by M / 2, M = max(width, total length), so the
//   longer side of the vehicle spans 2.
// - Each camera's turned frame (the frame its saved pose maps from): a ground point (x, y) of
//   the vehicle frame is (y, -x) for cameras 0 and 4 (left), (-y, x) for cameras 1 and 5
//   (right), (x, y) for camera 2 (front) and (-x, -y) for camera 3 (back). In its own turned
//   frame every camera looks along +y.
// - Bird's-eye output pixel (px, py) shows the ground point
//   x = px * (units per pixel across) + f32MinX, y = f32MaxY - py * (units per pixel along):
//   the front of the vehicle is at the top of the image. Pixel indices are py * width + px.
// - Camera images are projected with OpenCV's fisheye model, the record's matrix, rotation and
//   translation, and the distortion {g_f64DistortCoef, 0, 0, 0}. A projection (x, y) in
//   OpenCV's pixel convention (0, 0 = centre of the top-left pixel) picks the source pixel
//   u = trunc(x + 0.5), v = trunc(y + 0.5); it is used when 0 <= u < width, 0 <= v < height.
// - Blend weights are out of 32: a blended channel is (wA * a + wB * b) >> 5, wA + wB = 32.
// - Angles are radians. Vehicle sizes and display distances are vehicle-size units.
#ifndef SV_MODEL_LUT_H
#define SV_MODEL_LUT_H

#include <vector>

#include <opencv2/core.hpp>

#include "svcommon.h"
#include "svmparam.h"

// --- look-up tables -------------------------------------------------------------------------

// Input of one table build: an initialised parameter set and the output size in pixels.
typedef struct {
    InnerSV_SvmParamClass* pstParam;
    s32 s32Width;
    s32 s32Height;
} SV_LUT_INPUT_S;

// One output pixel taken from one camera.
typedef struct {
    s32 s32DstIdx;  // py * output width + px
    s32 s32SrcIdx;  // v * camera image width + u
} SV_LUT_ENTRY_S;

// One output pixel blended from two cameras; s32WeightA + s32WeightB = 32. A camera that does
// not see the pixel has weight 0 and source index 0.
typedef struct {
    s32 s32DstIdx;
    s32 s32SrcIdxA;
    s32 s32SrcIdxB;
    s32 s32WeightA;
    s32 s32WeightB;
} SV_LUT_BLEND_ENTRY_S;

// The pixels one camera supplies alone, at full and at half resolution (half resolution:
// every coordinate and row length shifted right by one; only even full-size pixels whose
// halves exist on both sides).
typedef struct {
    std::vector<SV_LUT_ENTRY_S> stEntry;
    std::vector<SV_LUT_ENTRY_S> stHalfEntry;
    s32 s32Chn;  // camera, SV_CAMERA_ENUM_E
    s32 s32ImgWidth;
    s32 s32ImgHeight;
} SV_LUT_SINGLE_S;

// The pixels two cameras share: camera A is the side camera, camera B the front or back one.
typedef struct {
    std::vector<SV_LUT_BLEND_ENTRY_S> stEntry;
    std::vector<SV_LUT_BLEND_ENTRY_S> stHalfEntry;
    s32 s32Chn[2];  // {A, B}
    s32 s32ImgWidthA;
    s32 s32ImgHeightA;
    s32 s32ImgWidthB;
    s32 s32ImgHeightB;
} SV_LUT_OVERLAP_S;

// Result of a table build. Plain value owning its vectors.
typedef struct {
    std::vector<SV_LUT_SINGLE_S> stSingleLut;    // one record per camera that supplies alone
    std::vector<SV_LUT_OVERLAP_S> stOverlapLut;  // one record per filled camera pair
    s32 s32VehicleWidth;                         // W = s32VehicleSize[0]
    s32 s32VehicleLength;                        // L = s32VehicleSize[1] + s32VehicleSizeT[1]
    SV_RECT_S stVehiclePixSize;                  // the vehicle rectangle in output pixels
    f32 f32PixPerUnitX;                          // output width / normalised width shown
    f32 f32PixPerUnitY;                          // output height / normalised length shown
    s32 s32Width;                                // output size
    s32 s32Height;
    s32 s32DisplayDistence[4];  // display distances (left, right, front, back)
    f32 f32OverlayAngle[4];     // seam angles (front-left, front-right, back-left, back-right)
    f32 f32MinX;                // normalised x of the output's left edge
    f32 f32MaxY;                // normalised y of the output's top edge
    std::vector<s32> stReserved;  // emptied by the builder; sample rows of the trajectory
} SV_BIRDVIEW_LUT_S;

// Builds the bird's-eye tables of in->pstParam for an in->s32Width x in->s32Height output into
// *out (previous contents replaced). A null out, in or parameter set does nothing. A vehicle
// width or length of 0 or below, a negative part length, a shown area of 0 or below or an
// output of 0 pixels leave the tables empty. Prints the seam lines and the pair lists to
// standard output. An uninitialised set ends the program in its getters.
void ISV_BuildLuts(const SV_LUT_INPUT_S* in, SV_BIRDVIEW_LUT_S* out);

// Composes an output image from the full-resolution tables: *out must be a CV_8UC3 image of
// luts->s32Width x luts->s32Height (its pixels outside the tables are left as they are);
// images[camera] is each camera's CV_8UC3 image of the table's size, or empty. A single record
// is skipped when its camera has no usable image, an overlap record unless both cameras have
// one; entries whose indices lie outside their images are skipped. Blends are
// (wA * a + wB * b) >> 5 per channel, saturated.
void ISV_ApplyLuts(const SV_BIRDVIEW_LUT_S* luts, const cv::Mat images[SV_CAMERA_COUNT],
                   cv::Mat* out);

// --- rear driving aids ----------------------------------------------------------------------

// One point of a guide line: pixel column and row, and the distance band (0 near, 1, 2 far;
// the trajectory writes 0).
typedef struct {
    s32 s32X;
    s32 s32Y;
    s32 s32Level;
} SV_LINE_POINT_S;

// The two lines of a driving aid: along the vehicle's left and its right side.
typedef struct {
    std::vector<SV_LINE_POINT_S> stLeftLine;
    std::vector<SV_LINE_POINT_S> stRightLine;
} SV_GUIDE_LINES_S;

// Two straight guide lines on the ground behind the vehicle, along its sides, projected into
// the back camera's image (pixels of that image). 21 points per line starting at the vehicle's
// back edge and reaching 400 vehicle units further back (40 for a vehicle shorter than 100);
// levels 0 (points 0..4), 1 (5..10), 2 (11..20); points outside the image are dropped. Prints
// both ground-point lists to standard output. An uninitialised set prints "InnerSV_SvmParamClass
// Used Befor Init" and aborts; a width or length of 0 or below gives empty lines.
void ISV_BuildStaticGuideLines(InnerSV_SvmParamClass* param, SV_GUIDE_LINES_S* out);

// The two rear wheel tracks in bird's-eye pixels of *luts while reversing at *pf32SteeringAngle
// (radians; positive bends the tracks towards +x), one point per sample row of
// luts->stReserved: sample k lies s32RearWheelOffset + k * (back display distance / samples)
// behind the rear axle. Samples beyond the turning circle are left out. An empty row list, a
// vehicle width or length of 0 or below, or a null argument give empty lines.
void ISV_BuildTrajectoryLines(const InnerSV_SvmParamClass* param, const SV_BIRDVIEW_LUT_S* luts,
                              const f32* pf32SteeringAngle, SV_GUIDE_LINES_S* out);

#endif  // SV_MODEL_LUT_H
