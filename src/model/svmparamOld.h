// Parameter file in the older layout: four cameras (left, right, front, back), each with a
// 3 x 4 extrinsic matrix [R | t] and an intrinsic vector (fx, fy, cx, cy, 0, 0), plus the
// vehicle size, four seam lines, a fixed pattern table and per-camera mirror flags.
//
// Conventions of this header:
// - Camera and direction indices are SV_CAMERA_ENUM_E 0..3 (left, right, front, back).
// - Extrinsics map points into the camera: x_cam = R x + t; rotations are kept in camera
//   records as Rodrigues vectors and written as rotation matrices.
// - Seam lines are (A, B, C) with A x + B y + C = 0 in the ground frame with x to the right
//   and y to the front, origin at the vehicle centre, in the units of the vehicle size; they
//   are ordered front-left, front-right, back-left, back-right.
// - Matrices in the file are single precision (the vehicle size and pattern table s32).
//
// One object lives for one save: construct, read the target file (optional), set the camera
// records, the vehicle size, the seam lines and the mirror flags, save, destroy.
#ifndef SV_MODEL_SVMPARAMOLD_H
#define SV_MODEL_SVMPARAMOLD_H

#include <map>
#include <string>

#include "svcommon.h"
#include "svmparam.h"

// Mirror flags per camera (left, right, front, back), each 0 or 1; "h0".."h3" and
// "v0".."v3" in the file.
typedef struct {
    s32 s32Horizontal[4];
    s32 s32Vertical[4];
} SV_CHS_MIRROR_S;

// One parameter set of the older layout. Plain class; the owner sets s32VehicleSize and
// stMirror directly.
class InnerSV_SvmParamOldClass {
public:
    // Key names, default tables, an empty camera map; mirror flags, seam lines and vehicle
    // size start at 0 until a read or the owner sets them.
    InnerSV_SvmParamOldClass();

    InnerSV_SvmParamOldClass(const InnerSV_SvmParamOldClass&) = delete;
    InnerSV_SvmParamOldClass& operator=(const InnerSV_SvmParamOldClass&) = delete;

    // Reads a file of the older layout: every key that is missing, or not of the shape and
    // element type the save writes, takes its default. Returns 0 once the file has opened,
    // -1 when it does not open, is refused before parsing (not XML, too large, nested too
    // deep, an oversized element: svmparam_storage.h) or cannot be parsed; the object is
    // then unchanged and, for a file that opened, the reason is logged at ERROR.
    s32 InnerSV_s32ReadFromOldXml(const char* ps8Path);
    // Writes the object as a file of the older layout; directions without a camera entry
    // are written from the defaults. The file is written beside the target and replaces it
    // only when complete. Returns 0, or -1 when a value is not finite in single precision
    // (its reader would take the default instead; logged at ERROR, nothing written) or the
    // file cannot be written; an existing file then stays as it was.
    s32 InnerSV_s32SaveToOldXml(const char* ps8Path);
    // Computes the four seam lines into f32SplitLine from the vehicle {width, length}.
    void InnerSV_SetSplitLine(const s32 s32Size[2]);
    // Stores the record as the entry of camera s32Ch (0..3), inserting or replacing it.
    void InnerSV_SetCameraParam(s32 s32Ch, const SV_CAMERA_PARAM_S& stParam);

    // Members, in the order of the older layout's description.
    std::string strNodeName[12];  // 0-3 "Exit", 4-7 "Intri" per direction, then caliparam,
                                  // splitLine, PatMat, ChsMirror
    SV_CHS_MIRROR_S stDefaultMirror;
    s32 s32PatMat[2][5];
    f32 f32DefaultIntri[6];
    f32 f32DefaultExit[4][12];  // row-major 3 x 4 [R | t] per direction
    SV_CHS_MIRROR_S stMirror;
    std::map<s32, SV_CAMERA_PARAM_S> stCameraParamMap;  // camera 0..3 -> record
    f32 f32SplitLine[4][3];
    s32 s32VehicleSize[2];  // {width, length}
    cv::FileStorage* pstReadStorage;
    cv::FileStorage* pstWriteStorage;

private:
    s32 InnerSV_s32ReadExitFromOldXML(s32 s32Dir);
    s32 InnerSV_s32ReadIntriFromOldXML(s32 s32Dir);
    s32 InnerSV_s32ReadCaliParamFromOldXML();
    s32 InnerSV_s32ReadSplitLineFromOldXML();
    s32 InnerSV_s32ReadChsMirrorFromOldXML();
    s32 InnerSV_s32WriteExitToOldXML(s32 s32Dir);
    s32 InnerSV_s32WriteIntriToOldXML(s32 s32Dir);
    s32 InnerSV_s32WriteCaliParamToOldXML();
    s32 InnerSV_s32WriteSplitLineToOldXML();
    s32 InnerSV_s32WritePatMatToOldXML();
    s32 InnerSV_s32WriteChsMirrorToOldXML();

    // The camera entry of direction s32Dir, created with every field 0 when absent.
    SV_CAMERA_PARAM_S& InnerSV_CameraEntry(s32 s32Dir);
};

#endif  // SV_MODEL_SVMPARAMOLD_H
