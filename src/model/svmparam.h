// Calibration parameter set of the surround-view system and its parameter file.
//
// Conventions of this header:
// - Cameras are indexed by SV_CAMERA_ENUM_E (0 left, 1 right, 2 front, 3 back, 4 second left,
//   5 second right); per-direction arrays of four are left, right, front, back; per-corner
//   arrays of four are front-left, front-right, back-left, back-right.
// - A camera pose (f64Rotate Rodrigues vector, f64Translate) maps points of the camera's own
//   turned copy of the normalised vehicle frame into the camera; translations are in
//   normalised vehicle units (the longer of vehicle width and total length spans 2).
// - Camera matrices are row-major [fx 0 cx; 0 fy cy; 0 0 1] in pixels of the source image.
// - Angles are radians. Vehicle sizes and display distances are in vehicle-size units.
// - Failures are status codes (svcommon.h), never exceptions. Contract violations of the
//   caller (an uninitialised set, a camera index out of range) end the program through glog
//   fatal checks.
//
// A set is a local object of its user: construct, InnerSV_s32ReadFromXml (with patterns off)
// and InnerSV_InitDefault when that fails, use the accessors, destroy.
#ifndef SV_MODEL_SVMPARAM_H
#define SV_MODEL_SVMPARAM_H

#include <glog/logging.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "svcommon.h"

namespace cv {
class FileStorage;
class FileNode;
}  // namespace cv

class ISV_StagedFiles;  // svstagedfiles.h

// Fatal check that 0 <= idx <= upper. The message names only the upper bound, as the
// system's checks always have ("Check failed: s32Ch<=SV_ENUM_CAMERA_EXTEND2 "), but a
// negative index fails it as well.
#define SV_CHECK_INDEX(idx, upper) \
    LOG_IF(FATAL, GOOGLE_PREDICT_BRANCH_NOT_TAKEN((idx) < 0 || (idx) > (upper))) \
        << "Check failed: " #idx "<=" #upper " "

// One camera's calibration; also the element of the camera lists handed to the 3D view.
typedef struct {
    f64 f64K[9];           // camera matrix, row-major [fx 0 cx; 0 fy cy; 0 0 1], pixels
    f64 f64Distortion[4];  // fisheye distortion k1..k4
    f64 f64Rotate[3];      // Rodrigues rotation vector of the camera pose
    f64 f64Translate[3];   // translation of the camera pose, normalised vehicle units
    s32 s32ImageSize[2];   // image width, height in pixels
} SV_CAMERA_PARAM_S;

// One "OutTrigle" entry; carried through the parameter file, interpreted by nothing.
typedef struct {
    f32 f32Py;
    s32 s32Lenth;
    s32 s32Width;
    s32 s32Visable;
} SV_OUT_TRIGLE_S;

// One virtual-view pose of the 3D preview: camera position and two angles in radians (the
// first turns about the view's z axis, the second tilts about its x axis).
typedef struct {
    f32 f32PositionX;
    f32 f32PositionY;
    f32 f32PositionZ;
    f32 f32RotateAngleX;
    f32 f32RotateAngleY;
} SV_VIRTUAL_VIEW_PARAMS_S;

// Chessboard calibration pattern description (pattern kind 0).
typedef struct {
    s32 s32Position;
    s32 s32Center[2];
    s32 s32Edge[2];
    s32 s32GridSize;
} SV_CALI_UCHESSBOARD_PATERN_S;

// U8 calibration pattern description (pattern kind 1): eight image points x, y in pixels.
typedef struct {
    s32 s32PatternSize;
    f32 stf32ImagePoints[8][2];
} SV_CALI_U8P_PATERN_S;

// Pattern kinds of s32CaiMethod.
#define SV_CALI_PATERN_CHESSBOARD 0
#define SV_CALI_PATERN_U8P 1
#define SV_CALI_PATERN_NONE 2

// Number of image points of a U8 pattern block.
#define S32PointNum 8

// One complete calibration parameter set. Plain class without virtual functions; the
// members are public and are read or written directly by their users. Not copyable: the
// set owns its pattern blocks.
class InnerSV_SvmParamClass {
public:
    // Sets the construction values: uninitialised, vehicle sizes {-1, -1}, every pattern
    // kind 2 (none), no pattern blocks, every other value 0.
    InnerSV_SvmParamClass();
    // Frees every attached pattern block.
    ~InnerSV_SvmParamClass();

    InnerSV_SvmParamClass(const InnerSV_SvmParamClass&) = delete;
    InnerSV_SvmParamClass& operator=(const InnerSV_SvmParamClass&) = delete;

    // Loads the built-in defaults into every value (every pattern kind 2) and marks the set
    // initialised; attached pattern blocks, the storage pointers and s32CamNumber stay.
    void InnerSV_InitDefault();

    // Reads the parameter file at path (XML of cv::FileStorage) into the set; the pattern
    // blocks are read only when *pbReadPatterns is true (null counts as false). Returns 0 and
    // marks the set initialised, or 0x2010 (file does not open, is refused before parsing
    // - not XML, too large, nested too deep, an oversized element - or does not parse; the
    // set is then untouched and the reason logged at ERROR), 0x2012 (node missing),
    // -1 (malformed value) or 0x1011 (allocation); a failed read leaves bInitialized as it
    // was and keeps what earlier steps stored.
    s32 InnerSV_s32ReadFromXml(const char* ps8Path, const bool* pbReadPatterns);
    // Writes the whole set to path. The file is written beside the target and replaces it
    // only when complete; symbolic links stay. Returns 0; -1 with nothing written when the
    // reader would refuse the file (a camera component outside the range the reader accepts,
    // such as a principal point at 1280 or beyond, or a real that is not finite), the value
    // named in an ERROR line; or 0x2011 when it cannot be written. An existing file stays as
    // it was on every failure. With pstStage the complete file is only staged there (see
    // svstagedfiles.h) and replaces the target when the caller commits it, together with the
    // other files of the same save.
    s32 InnerSV_s32SaveToXml(const char* ps8Path, ISV_StagedFiles* pstStage = nullptr);

    // Copy of camera s32Ch's record (0..5).
    SV_CAMERA_PARAM_S InnerSV_GetCameraParam(s32 s32Ch) const {
        CHECK(SV_TRUE==bInitialized);
        SV_CHECK_INDEX(s32Ch, SV_ENUM_CAMERA_EXTEND2);
        return stCameraParam[s32Ch];
    }
    // Replaces camera s32Ch's record (0..5).
    void InnerSV_SetCameraParam(s32 s32Ch, const SV_CAMERA_PARAM_S& stParam) {
        CHECK(SV_TRUE==bInitialized);
        SV_CHECK_INDEX(s32Ch, SV_ENUM_CAMERA_EXTEND2);
        stCameraParam[s32Ch] = stParam;
    }
    // Seam angle in radians at corner s32Index (0..3: front-left, front-right, back-left,
    // back-right).
    f32 InnerSV_GetOverlayAngle(s32 s32Index) const {
        CHECK(SV_TRUE==bInitialized);
        SV_CHECK_INDEX(s32Index, 3);
        return f32OverlayAngle[s32Index];
    }
    // Display distance beyond the vehicle in direction s32Index (0..3: left, right, front,
    // back), vehicle-size units; logged at INFO.
    s32 InnerSV_GetDisplayDistance(s32 s32Index) const {
        CHECK(SV_TRUE==bInitialized);
        SV_CHECK_INDEX(s32Index, 3);
        LOG(INFO) << "s32DisplayDistence[" << s32Index << "]:" << s32DisplayDistence[s32Index];
        return s32DisplayDistence[s32Index];
    }
    // Replaces the four seam angles (radians, per corner) and display distances (per
    // direction).
    void InnerSV_SetDisplayRegion(const f32 f32Angle[4], const s32 s32Distance[4]) {
        CHECK(SV_TRUE==bInitialized);
        for (s32 s32I = 0; s32I < 4; s32I++) {
            f32OverlayAngle[s32I] = f32Angle[s32I];
            s32DisplayDistence[s32I] = s32Distance[s32I];
        }
    }
    // Replaces the four virtual-view poses (left, right, front, back).
    void InnerSV_SetVirtualViewParams(const SV_VIRTUAL_VIEW_PARAMS_S stViews[4]) {
        CHECK(SV_TRUE==bInitialized);
        for (s32 s32I = 0; s32I < 4; s32I++) {
            stVirtualView[s32I] = stViews[s32I];
        }
    }
    // s32Size = {vehicle width, total length (front part + rear part)}.
    void InnerSV_GetVehicleSize(s32 s32Size[2]) const {
        InnerSV_AbortIfUninitialised();
        s32Size[0] = s32VehicleSize[0];
        s32Size[1] = s32VehicleSize[1] + s32VehicleSizeT[1];
    }
    // Sets the front part {width, length} and the rear part {width, length}.
    void InnerSV_SetVehicleSize(s32 s32Width, s32 s32Length, s32 s32RearWidth,
                                s32 s32RearLength) {
        InnerSV_AbortIfUninitialised();
        s32VehicleSize[0] = s32Width;
        s32VehicleSize[1] = s32Length;
        s32VehicleSizeT[0] = s32RearWidth;
        s32VehicleSizeT[1] = s32RearLength;
    }

    // Hands out in *ppvBlock a malloc'ed copy of camera *ps32Ch's pattern block (cameras 0..3;
    // the caller frees it) and its kind in *ps32Kind; no block is handed out for kind 2.
    // Returns 0, or 0x1011 when the copy cannot be allocated (outputs untouched).
    s32 InnerSV_s32GetCaliPatern(const s32* ps32Ch, void** ppvBlock, s32* ps32Kind);
    // Stores a copy of *pvBlock (a SV_CALI_UCHESSBOARD_PATERN_S for kind 0, a
    // SV_CALI_U8P_PATERN_S for kind 1) as camera *ps32Ch's pattern (cameras 0..3) and sets
    // its kind; any other kind keeps the attached block. Returns 0, or 0x1011 when a new
    // block cannot be allocated (set unchanged).
    s32 InnerSV_s32SetCaliPatern(const s32* ps32Kind, const s32* ps32Ch, const void* pvBlock);

    // Members, in the order of the parameter set's description.
    bool bInitialized;
    const char* ps8NodeName[23];  // key names of the parameter file
    f64 f64DefaultK[9];
    f64 f64DefaultDistortion[4];
    f64 f64DefaultTranslate[6][3];
    f64 f64DefaultRotate[6][3];
    s32 s32DefaultImageSize[2];
    f32 f32DefaultOverlayAngle[4];
    s32 s32CamNumber;  // number of camera records (at most SV_CAMERA_COUNT)
    SV_CAMERA_PARAM_S stCameraParam[SV_CAMERA_COUNT];
    f32 f32OverlayAngle[4];     // seam angle per corner, radians
    s32 s32DisplayDistence[4];  // view reach beyond the vehicle per direction
    SV_OUT_TRIGLE_S stOutTrigle[4];
    s32 s32WheelBase;
    s32 s32RearWheelOffset;
    s32 s32BackwardRgnOffset;
    s32 s32VehicleSize[2];   // front part {width, length}
    s32 s32VehicleSizeT[2];  // rear part {width, length}
    SV_VIRTUAL_VIEW_PARAMS_S stVirtualView[4];
    s32 s32CaiMethod[SV_CAMERA_COUNT];    // pattern kind per camera: 0 chessboard, 1 U8, 2 none
    void* pstCaliPatern[SV_CAMERA_COUNT];  // pattern block per camera (malloc) or null
    cv::FileStorage* pReadFileStorage;     // open storage while a read runs, else null
    cv::FileStorage* pWriteFileStorage;    // open storage while a write runs, else null

private:
    void InnerSV_AbortIfUninitialised() const {
        if (SV_TRUE != bInitialized) {
            std::fputs("InnerSV_SvmParamClass Used Befor Init\n", stdout);
            std::fflush(stdout);
            std::abort();
        }
    }

    // Node names of the indexed nodes: prefix followed by the character '0' + *ps32Index.
    std::string InnerSV_GetCameraParamNodeName(const s32* ps32Index);
    std::string InnerSV_GetCaiMethodNodeName(const s32* ps32Index);
    std::string InnerSV_GetChessBordPaternNodeName(const s32* ps32Index);
    std::string InnerSV_GetU8PPaternNodeName(const s32* ps32Index);
    std::string InnerSV_GetOverlayAngleNodeName(const s32* ps32Index);
    std::string InnerSV_GetDisplayRegionNodeName(const s32* ps32Index);
    std::string InnerSV_GetOutTrigleNodeName(const s32* ps32Index);

    // Readers of one node group from pReadFileStorage: 0 or a status code.
    s32 InnerSV_s32ReadVehicleSizeFromXML();
    s32 InnerSV_s32ReadCameraParamFromXML(const s32* ps32Cam);
    s32 InnerSV_s32ReadCameraComponentFromXML(const cv::FileNode& stCamNode, const s32* ps32Cam,
                                              const s32* ps32CompIdx);
    s32 InnerSV_s32ReadCaliPaternFromXML(const s32* ps32Cam);
    s32 InnerSV_s32ReadCaiMethodFromXML(const s32* ps32Cam, s32* ps32Kind);
    s32 InnerSV_s32ReadChessBordPaternFromXML(const s32* ps32Cam);
    s32 InnerSV_s32ReadU8PPaternFromXML(const s32* ps32Cam);
    s32 InnerSV_s32ReadOverlayAngerFromXML(const s32* ps32Index);
    s32 InnerSV_s32ReadDisplayRegionEachDirectionFromXML(const s32* ps32Index);
    s32 InnerSV_s32ReadOutTrigleFromXML(const s32* ps32Index);
    s32 InnerSV_s32ReadBackwardTraceFromXML();
    s32 InnerSV_s32ReadBackwardRgnOffsetFromXML();
    s32 InnerSV_s32ReadVirtualViewParamsFromXML();
    s32 InnerSV_s32ReadAllFromXml(const bool bReadPatterns);

    // Writers of one node group into pWriteFileStorage.
    void InnerSV_WriteVehicleSizeToXML();
    void InnerSV_WriteCameraParamToXML(s32 s32Cam);
    void InnerSV_WriteCaliPaternToXML(const s32* ps32Cam);
    void InnerSV_WriteChessBordPaternToXML(const s32* ps32Cam);
    void InnerSV_WriteU8PPaternToXML(const s32* ps32Cam);
    void InnerSV_WriteOverlayAngleToXML(const s32* ps32Index);
    void InnerSV_WriteDisplayRegionToXML(const s32* ps32Index);
    void InnerSV_WriteOutTrigleToXML(const s32* ps32Index);
    void InnerSV_WriteBackwardTraceToXML();
    void InnerSV_WriteBackwardRgnOffsetToXML();
    void InnerSV_WriteVirtualViewParamsToXML();

    // Number of camera records the per-camera loops visit: s32CamNumber within 0..6.
    s32 InnerSV_s32CamLoopCount() const;
};

// Fills the four default virtual-view poses (left, right, front, back) into out; returns 1.
extern "C" s32 SV_Display3D_GetDefaultVirtualViews(SV_VIRTUAL_VIEW_PARAMS_S out[4]);

#endif  // SV_MODEL_SVMPARAM_H
