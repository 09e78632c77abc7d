// Calibration steps shared by the six-camera calibrator (SV_Calibrator) and its four-camera
// twin. The two calibrators have no common base class; both call these free functions, so the
// image checks and conversions, the image-circle estimate and the marker detection core exist
// once. Internal to sv_calib: the flat calibrator functions are the public door.
//
// The bodies live in files of their own, one a section below: svcalibsteps_images.cpp,
// svcalibsteps_intrinsics.cpp, svcalibsteps_detect.cpp and svcalibsteps_distinct.cpp. What
// each calibrator does on its own (which marker ids it keeps, how many, how often it runs the
// detector, how it fills the slots) is declared with that calibrator and lives in its
// _detect.cpp.
//
// Conventions
// - Images are cv::Mat, 8-bit, rows continuous. "Source image": three bytes per pixel in the
//   order the record conversion gives them (R, G, B for code-3 records); the estimate and the
//   detection turn it to gray with OpenCV's BGR weights applied to the bytes as stored.
// - Intrinsics and corners are in pixels of the source image. Corners are stored as the
//   detector reports them: libapriltag puts (0, 0) at the outer corner of the top-left pixel,
//   half a pixel off OpenCV's pixel-centre convention; nothing here shifts them, because the
//   operator's corrections and the stored calibrations use the detector's values.
// - A slot is eight values: four (x, y) corners in the detector's order; -1 marks "not found".
// - Status codes as everywhere: 0 success, -1 failure.
#ifndef SV_CALIB_SVCALIBSTEPS_H
#define SV_CALIB_SVCALIBSTEPS_H

#include <cstddef>
#include <map>
#include <vector>

#include <opencv2/core.hpp>

#include "mcalibrate.h"
#include "svcommon.h"

// One kept marker detection: decision margin and the four corners (x, y) in the order the
// detector reports them.
typedef struct {
    f64 f64DecisionMargin;
    f64 f64Corners[4][2];
} SV_TAG_DETECTION_S;

// One raw detection of the detector, before any filtering.
typedef struct {
    s32 s32Id;
    f64 f64DecisionMargin;
    f64 f64Corners[4][2];
} SV_TAG_RAW_DETECTION_S;

// Id filter of the threshold passes: true when a detection of this id may be kept.
typedef bool (*ISV_TAG_ID_FILTER_F)(s32 s32Id);

// --- image records --------------------------------------------------------------------------

// Bytes the record's pixels occupy by its format code (3: w*h*3, 4: w*h*4, 0: w*h*2, 2: w*h),
// computed in size_t; 0 when the record cannot be converted: null pixels, a side below 1, an
// unknown code, UYVY (0) with an odd width, NV21 (2) with an odd width or a height that is not
// a multiple of 3, or an image wider or higher than SV_MAX_IMAGE_SIDE (NV21: s32Height * 2 / 3
// image rows).
std::size_t ISV_ImageRecordBytes(const SV_CALI_IMAGE_S* image);

// Record -> independent three-byte image (3: bytes as they are; 4: bytes 2, 1, 0; 0 and 2:
// OpenCV's UYVY / NV21 to B, G, R). Empty for a record ISV_ImageRecordBytes refuses.
void ISV_ImageToColorMat(const SV_CALI_IMAGE_S* image, cv::Mat& out);

// Record -> one-byte gray image (0: UYVY luma; 3: BGR weights; 4: BGRA weights; 2: the
// s32Height buffer rows copied as they are). Empty for a refused record or another code.
void ISV_ImageToGrayMat(const SV_CALI_IMAGE_S* image, cv::Mat& out);

// Cameras a calimethod requires among the supplied images (0: 0, 1; 1: 0, 1, 2; 2: 0, 1, 3;
// 3 and any other value: 0, 1).
std::vector<s32> ISV_RequiredCameras(s32 calimethod);

// Checks the supplied images against the calimethod and, when every required camera is there
// and every record (cameras 0..5 only) is convertible, stores each converted image in srcMat
// under its camera and returns true. On false srcMat is untouched; a record refused for its
// size leaves an error line with the camera and the size.
bool ISV_CheckSourceImages(s32 calimethod, const CameraImageMap* images,
                           std::map<s32, cv::Mat>& srcMat);

// True when no coordinate of any camera's eight corners is exactly -1.
bool ISV_CheckTagPoints(const std::map<s32, norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T>& tagPointMap);

// --- initial intrinsics ---------------------------------------------------------------------

// Finds the bright image circle of a fisheye source image (three bytes per pixel; the image is
// painted into). 0 with *out = {f = (r - 31) * 2 / pi, centre, size}, or -1 with *out untouched
// when there is no usable circle (image below 3 x 3, no contour of 3 points, r <= 31).
s32 ISV_EstimateImageCircle(cv::Mat& image, SV_CAMERA_INTRINSIC_S* out, s32 s32Threshold);

// Fallback intrinsics from the image diagonal: f = 2 * d / pi with d the half diagonal,
// centre at (columns / 2, rows / 2).
SV_CAMERA_INTRINSIC_S ISV_DiagonalIntrinsics(s32 s32Columns, s32 s32Rows);

// For every camera of srcMat (ascending): the circle estimate on a copy with threshold 15, or
// the diagonal fallback; replaces intrinsicMap[camera].
void ISV_InitIntrinsics(const std::map<s32, cv::Mat>& srcMat,
                        std::map<s32, SV_CAMERA_INTRINSIC_S>& intrinsicMap);

// --- marker detection -----------------------------------------------------------------------

// Source image (three bytes per pixel) -> one-byte gray with BGR weights on the stored bytes.
void ISV_SourceToGray(const cv::Mat& source, cv::Mat& gray);

// A calibrator's marker detection and slot assignment of one camera: fills slot0[8] and
// slot1[8] from the camera's gray image (slots it does not fill keep their values).
typedef void (*ISV_ASSIGN_TAG_SLOTS_F)(s32 s32Ch, const cv::Mat& gray, f64* slot0, f64* slot1);

// For every camera of srcMat (ascending): both slots at -1, pfnAssignSlots on the source image
// in gray, and the sixteen values stored as tagPointMap[camera].
void ISV_DetectAllTags(const std::map<s32, cv::Mat>& srcMat,
                       std::map<s32, norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T>& tagPointMap,
                       ISV_ASSIGN_TAG_SLOTS_F pfnAssignSlots);

// Runs the tag16h5 detector (2 bits of error correction, 1 thread, decimation 1, the given
// quad sigma, edge refinement, decode sharpening 0.5) on a private copy of gray (CV_8UC1; the
// detector blurs its input in place), writes "<n> tags detected" to standard output and returns
// the raw detections in the detector's order. An image below 16 pixels on a side (which the
// detector cannot take safely and which cannot show a marker) is not handed to the detector:
// "0 tags detected", 0 with the list empty. 0, or -1 (nothing printed, list empty) when gray
// is not a non-empty CV_8UC1 image or the detector cannot be created.
s32 ISV_RunTagDetector(const cv::Mat& gray, s32 s32QuadSigma, std::vector<SV_TAG_RAW_DETECTION_S>& raw);

// Threshold passes over one detection run: keeps the detections whose id passes the filter
// (null: every id) and whose margin is strictly above t, for t = 60, 61, ... while more than
// u32Allowed are kept, at most 40 passes (t up to 99). 0 with at least one record, or -1 with
// the list empty.
s32 ISV_FilterTagPasses(const std::vector<SV_TAG_RAW_DETECTION_S>& raw, ISV_TAG_ID_FILTER_F pfnIdFilter,
                        u32 u32Allowed, std::vector<SV_TAG_DETECTION_S>& tags);

// Position of a detection in the image: the largest x of its four corners (pixels).
f64 ISV_TagPosition(const SV_TAG_DETECTION_S& tag);

// Writes the detection's four corners (x, y) into slot[8] in the detector's order.
void ISV_FillTagSlot(const SV_TAG_DETECTION_S& tag, f64 slot[8]);

// --- one image per camera -------------------------------------------------------------------

// How far apart two cameras' found corners lie as sets, whatever slot holds a corner, pixels:
// the largest distance from a found corner of either camera to the nearest found corner of the
// other (a corner is found when neither coordinate is -1). Infinity when a camera has fewer
// than four found corners (one marker).
f64 ISV_CornerSetDistance(const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& a,
                          const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& b);

// True when ISV_CornerSetDistance is within the limit (svcalibsteps_distinct.cpp) at which two
// cameras' corners are taken for one capture's.
bool ISV_CornersCoincide(const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& a,
                         const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& b);

// The 16 code cells of the tag16h5 marker whose black square's corners (x, y; detector order
// and pixel convention, as a slot holds them) lie in a source image (three bytes per pixel),
// read from the image's grey values row by row from the top-left code cell of the marker as
// printed (towards the corner the detector names last), as bits 15 down to 0 (1 white). -1 when a corner is not found or the marker cannot be read
// (a cell outside the image, too little contrast between its black border and white ring).
s32 ISV_ReadMarkerCode(const cv::Mat& source, const f64 corners[8]);

// How far two cameras' markers are the same markers. Over every marker found in either camera:
// f64Ordered, the largest distance of its corners from those of the other camera's marker
// nearest to it corner by corner in the detector's order (the same turn; infinity when the
// other camera found none); s32Cells, the most code cells (ISV_ReadMarkerCode) read
// differently at such a pair of markers, -1 when no pair could be read in both images;
// s32Unread, the pairs not read in one image or both.
typedef struct {
    f64 f64Ordered;
    s32 s32Cells;
    s32 s32Unread;
} SV_MARKER_MATCH_S;
SV_MARKER_MATCH_S ISV_MatchMarkers(const cv::Mat& a, const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& cornersA,
                                   const cv::Mat& b, const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& cornersB);

// True when the two cameras show the same markers at the same corners, as one capture does
// (ISV_MatchMarkers): every marker found in either camera is found in the other with each of
// its corners, named in the same order (the same turn), within the limit of
// ISV_CornersCoincide, and, where both images can be read there, with the same code (no more
// cells differing than the limit in svcalibsteps_distinct.cpp at which two readings count as
// one marker).
bool ISV_MarkersAgree(const cv::Mat& a, const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& cornersA,
                      const cv::Mat& b, const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& cornersB);

// Whether two images hold the markers that two cameras took: every marker found in either
// camera's slots (all four corners found), read (ISV_ReadMarkerCode) at its corners in both
// images. s32Shared counts the markers read alike in both (no more cells differing than the
// limit in svcalibsteps_distinct.cpp at which two readings count as one marker), s32Differing
// those read in both but differently, s32Unread those not read in one image or both. One capture
// given for two cameras holds every such marker in both images, whichever markers each camera
// took from it (a short car's side camera that sees three takes two).
typedef struct {
    s32 s32Shared;
    s32 s32Differing;
    s32 s32Unread;
} SV_MARKER_SHARE_S;
SV_MARKER_SHARE_S ISV_ShareMarkers(const cv::Mat& a, const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& cornersA,
                                   const cv::Mat& b, const norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T& cornersB);

// Mean absolute difference per byte (grey levels) of two images of one size and type after
// both are reduced by 8 on each side (area means), which evens out what re-encoding and a
// small blur change; infinity for empty images or images of different sizes or types.
f64 ISV_ImageDifference(const cv::Mat& a, const cv::Mat& b);

// True when every camera was given an image of its own. Two cameras were given the same
// capture when their source images (srcMat) are the same pixels (size, type and bytes), or
// when the same markers lie at the same corners in both and their images differ by no more
// than re-encoding does (ISV_ImageDifference within its limit): the capture saved again as
// JPEG of another quality or slightly blurred. The same markers at the same corners: their
// corners coincide (ISV_CornersCoincide) and the markers at them read alike
// (ISV_MarkersAgree), or the markers either camera took read alike in both images at their
// corners, one at least and none differently (ISV_ShareMarkers), whichever markers each took.
// For the first such pair in ascending order (pixels before markers): false and the error
// line "cameras <a> (<name>) and <b> (<name>) were given the same image: " followed by why.
bool ISV_CheckDistinctImages(const std::map<s32, cv::Mat>& srcMat,
                             const std::map<s32, norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T>& tagPointMap);

#endif  // SV_CALIB_SVCALIBSTEPS_H
