// The six-camera calibrator: the object behind the flat calibrator functions.
//
// One instance per calibration. It keeps the camera images (srcMat, 8-bit, three bytes per
// pixel, R, G, B for the code-3 records the main window supplies), each camera's initial
// intrinsics (pixels of its source image) and eight marker corners (tagPointMap: (x, y) pixel
// pairs, slot 0's corners 1 to 4 then slot 1's corners 1 to 4; -1 marks a corner not found),
// and owns the calibration core built from them.
//
// calimethod (which cameras were supplied): 3 six images; for exactly three images 2 when the
// front camera is missing, 1 when the back camera is missing, 0 when both are present; 0 for
// every other count. A calibration run itself needs all six cameras.
//
// Every image handed out is a view into a buffer this object or its core owns (R, G, B, rows
// packed); see each operation for how long it stays valid.
//
// Where the bodies live: what this calibrator shares with its four-camera twin is in the
// svcalibsteps_*.cpp and svcalibshared_*.cpp files; its own files hold the members that hand
// its members to those bodies, and what is this calibrator's alone: the object and its runs
// (svmcalibratewithSixChnba.cpp), the marker ids, counts and slot rule of its detection
// (_detect.cpp), the bird's-eye view, the lost-corner mark and the corner-edit cameras
// (_views.cpp), and the save's version choice and step lines (_save.cpp).
#ifndef SV_CALIB_SVMCALIBRATEWITHSIXCHNBA_H
#define SV_CALIB_SVMCALIBRATEWITHSIXCHNBA_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "mcalibrate.h"
#include "svcalibsteps.h"  // SV_TAG_DETECTION_S and the steps shared with the four-camera twin
#include "svcommon.h"
#include "svmparam.h"

class SV_Calibrator {
public:
    SV_Calibrator(const s32* calimethod, const s32* s32CaliVersion);
    ~SV_Calibrator();
    SV_Calibrator(const SV_Calibrator&) = delete;
    SV_Calibrator& operator=(const SV_Calibrator&) = delete;

    // --- calibration runs: 0, -2, -3, -4 or -5 ----------------------------------------------
    // Checks and converts the images, estimates the intrinsics, detects the markers, runs.
    s32 CalibrateFromImages(const CameraImageMap* images, s32 s32VehicleWidth, s32 s32VehicleLength);
    // Runs again on the current (operator-corrected) corners and intrinsics.
    s32 ReCalibrate(s32 s32VehicleWidth, s32 s32VehicleLength);
    // Builds a new core from the maps and runs it to an aligned result.
    s32 RunCalibration(s32 s32VehicleWidth, s32 s32VehicleLength);

    // --- images -----------------------------------------------------------------------------
    // Converts every supplied image into srcMat when the required cameras are there and every
    // record is usable; false (nothing converted) otherwise.
    bool CheckSourceImage(const CameraImageMap* images);
    // Record -> independent three-byte image by its pixel format code (empty for other codes).
    static void InnerSV_ImageToColorMat(const SV_CALI_IMAGE_S* image, cv::Mat& out);
    // Record -> one-byte gray image by its pixel format code (empty for other codes).
    static void InnerSV_ImageToGrayMat(const SV_CALI_IMAGE_S* image, cv::Mat& out);
    // True when no stored corner coordinate of any camera is -1.
    bool InnerSV_CheckTagPoints();

    // --- initial intrinsics from the image circle -------------------------------------------
    void InnerSV_InitIntrinsics();
    // Finds the lens's image circle in image (painted into); 0 with *out filled, or -1.
    static s32 InnerSV_EstimateImageCircle(cv::Mat& image, SV_CAMERA_INTRINSIC_S* out, s32 s32Threshold);

    // --- marker detection -------------------------------------------------------------------
    void InnerSV_DetectAllTags();
    // Detects the camera's markers in gray and fills slot 0 / slot 1 (eight values each).
    void InnerSV_AssignTagSlots(s32 s32Ch, const cv::Mat& gray, f64 slot0[8], f64 slot1[8]);
    // Detects tag16h5 markers with ids 11 and 23; 0 with at least one record, or -1.
    s32 InnerSV_DetectTags(s32 s32Ch, const cv::Mat& gray, s32 s32QuadSigma,
                           std::vector<SV_TAG_DETECTION_S>& tags);

    // --- result views and corrections -------------------------------------------------------
    s32 GetResultView(SV_CALI_IMAGE_S* image, SV_RECT_S* vehicleRect);
    s32 GetCameraImage(const s32* s32CamId, SV_CALI_IMAGE_S* image);
    s32 SetTagPoint(const s32* s32CamId, const s32* s32Index, const f64 point[2], SV_CALI_IMAGE_S* image);
    s32 AdjustInner(const s32* s32CamId, const f64* zoom, const f64* dx, const f64* dy, SV_CALI_IMAGE_S* image);
    s32 GetMagnifier(const s32* s32CamId, const s32 pixel[2], SV_CALI_IMAGE_S* image);
    s32 GetSourceImage(const s32* s32CamId, SV_CALI_IMAGE_S* image);
    s32 SetVehicleOffset(const s32* s32LengthStep, const s32* s32WidthStep, const s32 shift[2]);
    s32 RotateVehicle(f32 f32Angle);
    s32 GetCameraParams(std::vector<SV_CAMERA_PARAM_S>* params);
    static void InnerSV_DrawImageCircle(const SV_CAMERA_INTRINSIC_S* intrinsic, cv::Mat& image);

    // --- saving the result ------------------------------------------------------------------
    // With pstStage the parameter file is only staged there (the export commits it together
    // with the camera images: SV_CalibrateSaveResult).
    s32 SaveResult(const std::string* paramFile, ISV_StagedFiles* pstStage = nullptr);
    s32 InnerSV_SaveToNewVersionXml(const std::string* paramFile, ISV_StagedFiles* pstStage = nullptr);

    // --- data -------------------------------------------------------------------------------
    std::unique_ptr<norvale::sv_avm::svmnewcalibrate::mCalibrate> g_mCaliObjectPtr;
    s32 calimethod;
    s32 s32CaliVersion;
    std::map<s32, cv::Mat> srcMat;
    std::map<s32, cv::Mat> drawMat;
    std::map<s32, SV_CAMERA_INTRINSIC_S> intrinsicMap;
    std::map<s32, norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T> tagPointMap;
    cv::Mat magnifierMat;
};

// The one current calibrator of the flat functions; null while none exists.
extern SV_Calibrator* g_pstCalibrator;

// --- this calibrator's marker detection (svmcalibratewithSixChnba_detect.cpp) ----------------

// True for the ids the six-camera rig uses (11 and 23).
bool ISV_IsRigTagId(s32 s32Id);

// Six-camera slot assignment of the kept records (list order) for camera s32Ch of an image
// s32Columns wide: slot 0 the marker farther left, slot 1 the one farther right; a lone marker
// by the image half; three records keep the two farthest right (cameras 0, 5), the two farthest
// left (1, 4) or the first two (2, 3); any other count writes nothing. Slots not written keep
// their values.
void ISV_AssignSixChnTagSlots(s32 s32Ch, s32 s32Columns, const std::vector<SV_TAG_DETECTION_S>& tags,
                              f64 slot0[8], f64 slot1[8]);

// One detector run (quad sigma s32QuadSigma) on camera s32Ch's gray image, keeping the rig's
// ids, at most two markers for the front and back cameras and three for the others; 0 with at
// least one record, or -1 with the list empty (InnerSV_DetectTags).
s32 ISV_DetectSixChnTags(s32 s32Ch, const cv::Mat& gray, s32 s32QuadSigma,
                         std::vector<SV_TAG_DETECTION_S>& tags);

// Slot assignment of one camera (ISV_ASSIGN_TAG_SLOTS_F): one run at quad sigma 1, the "vv2=="
// / "vv3==" line, then ISV_AssignSixChnTagSlots (InnerSV_AssignTagSlots).
void ISV_DetectSixChnTagSlots(s32 s32Ch, const cv::Mat& gray, f64* slot0, f64* slot1);

#endif  // SV_CALIB_SVMCALIBRATEWITHSIXCHNBA_H
