// Bird's-eye look-up tables and the rear driving aids built from the same geometry.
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

// Normalised vehicle size of one build.
typedef struct {
    f32 f32Width;   // nW
    f32 f32Height;  // nL (the length)
} SV_LUT_NORMAL_SIZE_S;

// Working state of one build (normalised units, output pixels).
typedef struct {
    SV_LUT_NORMAL_SIZE_S stNormalVhicleSize;
    f32 f32NormlFovLenth[4];  // display lengths left, right, front, back
    f32 f32SeamLine[4][3];    // a*x + b*y + c = 0 through each vehicle corner
    f32 f32MinX;              // x of the output's left edge
    f32 f32MaxY;              // y of the output's top edge
    f32 f32PixHScale;         // units per pixel across
    f32 f32PixVScale;         // units per pixel along
    f32 f32InvPixHScale;      // pixels per unit across
    f32 f32InvPixVScale;      // pixels per unit along
    f32 f32FrontY;            // y of the vehicle's front edge (yF)
    f32 f32BackY;             // y of the vehicle's back edge (yB)
    s32 s32Width;             // output size
    s32 s32Height;
} SV_LUT_WORK_S;

// Output pixels one camera supplies alone, each with the ground point it shows, given in the
// camera's turned frame (z = 0).
typedef struct {
    s32 s32Chn;
    std::vector<cv::Point> stPix;
    std::vector<cv::Point3f> stPoint;
} SV_LUT_SINGLE_DST_S;

// Output pixels two cameras share: the ground point in camera A's and in camera B's turned
// frame, and camera A's blend weight (0..32) per pixel.
typedef struct {
    s32 s32Chn[2];
    std::vector<cv::Point> stPix;
    std::vector<cv::Point3f> stPointA;
    std::vector<cv::Point3f> stPointB;
    std::vector<s32> s32Weight;
} SV_LUT_MULT_DST_S;

// Number of camera-pair lists of a build; pairs in index order (0, 2), (1, 2), (0, 4), (1, 5),
// (0, 4), (1, 5), (4, 3), (5, 3). Only lists 0, 1 (front corners), 6 and 7 (back corners) are
// ever filled.
#define SV_LUT_PAIR_LISTS 8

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

// Seam line a*x + b*y + c = 0 through stPoint (x0, y0) leaving it at *pf32Angle (radians) to
// the x axis: a = tan(angle) (negated when bNegate), b = -1, c = y0 - a * x0.
void ISV_GetSeamLine(f32 f32Line[3], const cv::Point2f& stPoint, const f32* pf32Angle,
                     bool bNegate);

// Camera A's blend weight (0..32) of ground point (x, y) between a seam line (weight 0 on it)
// and the vehicle's edge line (32 on it), measured along the diagonal through the point (slope
// +1 when bFlag, else -1) in L1 distance. 16 where that measure is undefined (the diagonal
// parallel to a line, the two meeting points coinciding).
s32 ISV_GetBlendWeight(const f32 f32Seam[3], const f32 f32Edge[3], bool bFlag, f32 f32X, f32 f32Y);

// Distributes output row s32Row of the front (bFront) or back band over the band's single
// camera (2 or 3) and its two corner pairs (lists 0, 1 or 6, 7). pstSingle has 6 lists indexed
// by camera, pstMult SV_LUT_PAIR_LISTS lists.
void ISV_FillBandRow(s32 s32Row, const SV_LUT_WORK_S* pstWork, bool bFront,
                     SV_LUT_SINGLE_DST_S* pstSingle, SV_LUT_MULT_DST_S* pstMult);

// Camera matrix (3 x 3 CV_64F, a copy of the nine row-major values) of a record's f64K.
void ISV_GetCameraMatrix(cv::Mat& mK, const f64 f64Values[9]);

// 3 x 1 CV_64F copy of the record's f64Translate when bTranslation, else of f64Rotate.
void ISV_GetPoseVector(cv::Mat& mVec, const SV_CAMERA_PARAM_S* pstParam, bool bTranslation);

// Projects ground points given in camera s32Chn's turned frame into that camera's image, with
// its record of *pstParam (taken through the checked getter) and the distortion
// {g_f64DistortCoef, 0, 0, 0}: *pstImg gets one image point (pixels) per ground point,
// *pstRecord the record used.
void ISV_ProjectGround(const InnerSV_SvmParamClass* pstParam, s32 s32Chn,
                       const std::vector<cv::Point3f>& stPoints, std::vector<cv::Point2f>* pstImg,
                       SV_CAMERA_PARAM_S* pstRecord);

// Source pixel of projection stImg: u = trunc(x + 0.5), v = trunc(y + 0.5); true when it lies
// in an s32ImgW x s32ImgH image. The test is made before the conversion, so no projection out
// of the int range is converted: trunc(x + 0.5) is in [0, width) exactly when x + 0.5 is in
// (-1, width).
inline bool ISV_SourcePixel(const cv::Point2f& stImg, s32 s32ImgW, s32 s32ImgH, s32* ps32U,
                            s32* ps32V) {
    const f64 f64U = static_cast<f64>(stImg.x) + 0.5;
    const f64 f64V = static_cast<f64>(stImg.y) + 0.5;
    if (!(f64U > -1.0 && f64U < s32ImgW && f64V > -1.0 && f64V < s32ImgH)) {
        return false;
    }
    *ps32U = static_cast<s32>(f64U);
    *ps32V = static_cast<s32>(f64V);
    return true;
}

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
