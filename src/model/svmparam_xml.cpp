// The parameter file: the set's XML document through cv::FileStorage.
//
// Root nodes, in the order the writer emits them: "VehicleSize", "VehicleSizeT"; per camera
// "CameraParam"i, "CaiMethod"i and its pattern map ("ChessBordPatern"i or "U8PPatern"i);
// "OverlayAngle"i and "DiplayRegion"i alternating; "OutTrigle"0..3; "BackwardTrace";
// "BackwardRgnOffset"; the four virtual-view maps. Names are kept exactly as the files in
// the field spell them.
//
// A document the storage library cannot safely take (not XML, too large, nested too deep;
// svmparam_storage.h) is refused before parsing, like a file that does not open (0x2010),
// and so is a FIFO, device, socket or folder at the path, unread: the read never waits.
// The reader stops at the first failed step and returns its code; the set is marked
// initialised only after every step passed. Malformed content (a node of the wrong kind, a
// value that is not a finite number) fails with SV_FAILURE and an ERROR line, except in the
// two steps that never fail (BackwardRgnOffset, virtual views), which treat it as missing.
//
// The writer writes only what the reader gives back: before any file is touched it refuses
// a set with a camera component outside the ranges below (checked by the reader's own test)
// or a real that is not finite.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include "svmparam.h"
#include "svmparam_patern.h"
#include "svmparam_storage.h"

namespace {

// Indices into ps8NodeName.
enum {
    NODE_K = 0,
    NODE_DISTORTION = 1,
    NODE_ROTATE = 2,
    NODE_TRANSLATE = 3,
    NODE_IMAGE_SIZE = 4,
    NODE_VEHICLE_SIZE = 5,
    NODE_VEHICLE_SIZE_T = 6,
    NODE_CHESS_POSITION = 7,
    NODE_CHESS_CENTER = 8,
    NODE_CHESS_EDGE = 9,
    NODE_GRID_SIZE = 10,
    NODE_U8_PATTERN_SIZE = 11,
    NODE_IMAGE_POINTS = 12,
    NODE_BACKWARD_TRACE = 13,
    NODE_BACKWARD_RGN_OFFSET = 14,
    NODE_WHEEL_BASE = 15,
    NODE_REAR_WHEEL_OFFSET = 16,
    NODE_LEFT_VIRTUAL_VIEW = 17,  // then right, front, back
    NODE_VIEW_POSITION = 21,
    NODE_VIEW_ROTATE_ANGLE = 22,
};

// Camera components in reading order: element count and the accepted range [min, max),
// part of the file format. The reader refuses a file with a value outside; the writer
// refuses to write one.
const s32 s32CompSize[4] = {9, 4, 3, 3};
const f64 f64CompRange[4][2] = {{0.0, 1280.0}, {-1.0, 1.0}, {-10.0, 10.0}, {-10.0, 10.0}};

// True when every value of camera component s32CompIdx lies in its accepted range; *pstAt
// (when given) gets the position of the first that does not. The reader and the save's check
// both judge a component through this.
bool ISV_bCompInRange(const cv::Mat& stMat, s32 s32CompIdx, cv::Point* pstAt) {
    return cv::checkRange(stMat, true, pstAt, f64CompRange[s32CompIdx][0],
                          f64CompRange[s32CompIdx][1]);
}

std::string ISV_IndexedName(const char* ps8Prefix, const s32* ps32Index) {
    return std::string(ps8Prefix) + static_cast<char>('0' + *ps32Index);
}

f64* ISV_CameraComponent(SV_CAMERA_PARAM_S* pstCam, s32 s32CompIdx) {
    switch (s32CompIdx) {
        case 0:
            return pstCam->f64K;
        case 1:
            return pstCam->f64Distortion;
        case 2:
            return pstCam->f64Rotate;
        default:
            return pstCam->f64Translate;
    }
}

// Reads a number that a step needs; logs and refuses anything else.
s32 ISV_s32ReadRequiredS32(const cv::FileNode& stNode, const std::string& strKey, s32* ps32Out) {
    if (!ISV_bReadS32(stNode, ps32Out)) {
        LOG(ERROR) << "FileNode " << strKey << " is not a finite integer";
        return SV_FAILURE;
    }
    return SV_SUCCESS;
}

s32 ISV_s32ReadRequiredF32(const cv::FileNode& stNode, const std::string& strKey, f32* pf32Out) {
    if (!ISV_bReadF32(stNode, pf32Out)) {
        LOG(ERROR) << "FileNode " << strKey << " is not a finite number";
        return SV_FAILURE;
    }
    return SV_SUCCESS;
}

// A number a step cannot do without: SV_ERR_FILENODE_LOST when the key is missing,
// SV_FAILURE when it holds anything but a usable number.
s32 ISV_s32ReadKeyS32(const cv::FileNode& stMap, const std::string& strKey, s32* ps32Out) {
    const cv::FileNode stNode = stMap[strKey];
    return stNode.empty() ? SV_ERR_FILENODE_LOST : ISV_s32ReadRequiredS32(stNode, strKey, ps32Out);
}

s32 ISV_s32ReadKeyF32(const cv::FileNode& stMap, const std::string& strKey, f32* pf32Out) {
    const cv::FileNode stNode = stMap[strKey];
    return stNode.empty() ? SV_ERR_FILENODE_LOST : ISV_s32ReadRequiredF32(stNode, strKey, pf32Out);
}

s32 ISV_s32ReadRequiredPair(const cv::FileNode& stNode, const std::string& strKey,
                            s32 ps32Out[2]) {
    if (ISV_s32ReadS32Pair(stNode, ps32Out) != SV_SUCCESS) {
        LOG(ERROR) << "FileNode " << strKey << " is not a sequence of integers";
        return SV_FAILURE;
    }
    return SV_SUCCESS;
}

s32 ISV_s32RequireMap(const cv::FileNode& stNode, const std::string& strKey) {
    if (!stNode.isMap()) {
        LOG(ERROR) << "FileNode " << strKey << " is not a map";
        return SV_FAILURE;
    }
    return SV_SUCCESS;
}

void ISV_WriteS32Pair(cv::FileStorage& stFs, const char* ps8Key, const s32 ps32Value[2]) {
    stFs << ps8Key << "[" << ps32Value[0] << ps32Value[1] << "]";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Node names

std::string InnerSV_SvmParamClass::InnerSV_GetCameraParamNodeName(const s32* ps32Index) {
    return ISV_IndexedName("CameraParam", ps32Index);
}
std::string InnerSV_SvmParamClass::InnerSV_GetCaiMethodNodeName(const s32* ps32Index) {
    return ISV_IndexedName("CaiMethod", ps32Index);
}
std::string InnerSV_SvmParamClass::InnerSV_GetChessBordPaternNodeName(const s32* ps32Index) {
    return ISV_IndexedName("ChessBordPatern", ps32Index);
}
std::string InnerSV_SvmParamClass::InnerSV_GetU8PPaternNodeName(const s32* ps32Index) {
    return ISV_IndexedName("U8PPatern", ps32Index);
}
std::string InnerSV_SvmParamClass::InnerSV_GetOverlayAngleNodeName(const s32* ps32Index) {
    return ISV_IndexedName("OverlayAngle", ps32Index);
}
std::string InnerSV_SvmParamClass::InnerSV_GetDisplayRegionNodeName(const s32* ps32Index) {
    return ISV_IndexedName("DiplayRegion", ps32Index);
}
std::string InnerSV_SvmParamClass::InnerSV_GetOutTrigleNodeName(const s32* ps32Index) {
    return ISV_IndexedName("OutTrigle", ps32Index);
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// The first value of the set, as the writer would write it, that the reader refuses or
// would not give back, named as "<node path> = <value> <reason>"; empty when the whole set
// reads back. The camera components are checked exactly as the reader checks them (the same
// ranges, the same test); the reals written from f32 members must be finite, as the reader
// takes them (a virtual view's non-finite value it would silently replace). Integers always
// read back.
std::string ISV_UnreadableValue(const InnerSV_SvmParamClass& stSet, s32 s32Cams) {
    std::ostringstream stOut;
    stOut << std::setprecision(12);
    for (s32 s32Cam = 0; s32Cam < s32Cams; s32Cam++) {
        SV_CAMERA_PARAM_S stCam = stSet.stCameraParam[s32Cam];
        for (s32 s32CompIdx = 0; s32CompIdx < 4; s32CompIdx++) {
            const cv::Mat stMat(s32CompSize[s32CompIdx], 1, CV_64FC1,
                                ISV_CameraComponent(&stCam, s32CompIdx));
            cv::Point stAt;
            if (!ISV_bCompInRange(stMat, s32CompIdx, &stAt)) {
                stOut << ISV_IndexedName("CameraParam", &s32Cam) << "/"
                      << stSet.ps8NodeName[NODE_K + s32CompIdx] << "[" << stAt.y
                      << "] = " << stMat.at<f64>(stAt.y) << " is outside the accepted range ["
                      << f64CompRange[s32CompIdx][0] << ", " << f64CompRange[s32CompIdx][1]
                      << ")";
                return stOut.str();
            }
        }
    }
    std::vector<std::pair<std::string, f32>> vecReals;
    for (s32 s32I = 0; s32I < 4; s32I++) {
        vecReals.emplace_back(ISV_IndexedName("OverlayAngle", &s32I), stSet.f32OverlayAngle[s32I]);
    }
    for (s32 s32I = 0; s32I < 4; s32I++) {
        vecReals.emplace_back(ISV_IndexedName("OutTrigle", &s32I) + "/Py",
                              stSet.stOutTrigle[s32I].f32Py);
    }
    for (s32 s32View = 0; s32View < 4; s32View++) {
        const SV_VIRTUAL_VIEW_PARAMS_S& stView = stSet.stVirtualView[s32View];
        const std::string strView =
            std::string(stSet.ps8NodeName[NODE_LEFT_VIRTUAL_VIEW + s32View]) + "/";
        const std::string strPosition = strView + stSet.ps8NodeName[NODE_VIEW_POSITION] + "/";
        const std::string strAngle = strView + stSet.ps8NodeName[NODE_VIEW_ROTATE_ANGLE] + "/";
        vecReals.emplace_back(strPosition + "PositionX", stView.f32PositionX);
        vecReals.emplace_back(strPosition + "PositionY", stView.f32PositionY);
        vecReals.emplace_back(strPosition + "PositionZ", stView.f32PositionZ);
        vecReals.emplace_back(strAngle + "RotateAngleX", stView.f32RotateAngleX);
        vecReals.emplace_back(strAngle + "RotateAngleY", stView.f32RotateAngleY);
    }
    for (const auto& stReal : vecReals) {
        if (!std::isfinite(stReal.second)) {
            stOut << stReal.first << " = " << stReal.second << " is not a finite number";
            return stOut.str();
        }
    }
    return std::string();
}

}  // namespace

s32 InnerSV_SvmParamClass::InnerSV_s32SaveToXml(const char* ps8Path, ISV_StagedFiles* pstStage) {
    // A file the reader would refuse is never written: the old one stays.
    const std::string strUnreadable = ISV_UnreadableValue(*this, InnerSV_s32CamLoopCount());
    if (!strUnreadable.empty()) {
        LOG(ERROR) << "InnerSV_s32SaveToXml: " << strUnreadable << "; "
                   << (ps8Path ? ps8Path : "(null)") << " not written";
        return SV_FAILURE;
    }
    const bool bSaved = ISV_bSaveDocument(ps8Path, [this](cv::FileStorage* pstStorage) {
        pWriteFileStorage = pstStorage;
        InnerSV_WriteVehicleSizeToXML();
        LOG(INFO) << "==================CamNumber: " << s32CamNumber;
        const s32 s32Cams = InnerSV_s32CamLoopCount();
        for (s32 s32Cam = 0; s32Cam < s32Cams; s32Cam++) {
            InnerSV_WriteCameraParamToXML(s32Cam);
            InnerSV_WriteCaliPaternToXML(&s32Cam);
        }
        for (s32 s32I = 0; s32I < 4; s32I++) {
            InnerSV_WriteOverlayAngleToXML(&s32I);
            InnerSV_WriteDisplayRegionToXML(&s32I);
        }
        for (s32 s32I = 0; s32I < 4; s32I++) {
            InnerSV_WriteOutTrigleToXML(&s32I);
        }
        InnerSV_WriteBackwardTraceToXML();
        InnerSV_WriteBackwardRgnOffsetToXML();
        InnerSV_WriteVirtualViewParamsToXML();
    }, pstStage);
    pWriteFileStorage = nullptr;
    return bSaved ? SV_SUCCESS : SV_ERR_FILE_OPEN_WRITE;
}

void InnerSV_SvmParamClass::InnerSV_WriteVehicleSizeToXML() {
    ISV_WriteS32Pair(*pWriteFileStorage, ps8NodeName[NODE_VEHICLE_SIZE], s32VehicleSize);
    ISV_WriteS32Pair(*pWriteFileStorage, ps8NodeName[NODE_VEHICLE_SIZE_T], s32VehicleSizeT);
}

void InnerSV_SvmParamClass::InnerSV_WriteCameraParamToXML(s32 s32Cam) {
    cv::FileStorage& stFs = *pWriteFileStorage;
    SV_CAMERA_PARAM_S& stCam = stCameraParam[s32Cam];
    stFs << InnerSV_GetCameraParamNodeName(&s32Cam) << "{";
    for (s32 s32CompIdx = 0; s32CompIdx < 4; s32CompIdx++) {
        const cv::Mat stMat(s32CompSize[s32CompIdx], 1, CV_64FC1,
                            ISV_CameraComponent(&stCam, s32CompIdx));
        stFs << ps8NodeName[NODE_K + s32CompIdx] << stMat;
    }
    ISV_WriteS32Pair(stFs, ps8NodeName[NODE_IMAGE_SIZE], stCam.s32ImageSize);
    stFs << "}";
}

void InnerSV_SvmParamClass::InnerSV_WriteCaliPaternToXML(const s32* ps32Cam) {
    const s32 s32Kind = s32CaiMethod[*ps32Cam];
    *pWriteFileStorage << InnerSV_GetCaiMethodNodeName(ps32Cam) << s32Kind;
    // Only the two block kinds carry a map; any other kind (2, or a value outside the
    // format) writes none, so the reader never meets a map it does not expect.
    if (pstCaliPatern[*ps32Cam] == nullptr) {
        return;
    }
    if (s32Kind == SV_CALI_PATERN_CHESSBOARD) {
        InnerSV_WriteChessBordPaternToXML(ps32Cam);
    } else if (s32Kind == SV_CALI_PATERN_U8P) {
        InnerSV_WriteU8PPaternToXML(ps32Cam);
    }
}

void InnerSV_SvmParamClass::InnerSV_WriteChessBordPaternToXML(const s32* ps32Cam) {
    cv::FileStorage& stFs = *pWriteFileStorage;
    const SV_CALI_UCHESSBOARD_PATERN_S* pstBlock =
        static_cast<const SV_CALI_UCHESSBOARD_PATERN_S*>(pstCaliPatern[*ps32Cam]);
    stFs << InnerSV_GetChessBordPaternNodeName(ps32Cam) << "{";
    stFs << ps8NodeName[NODE_CHESS_POSITION] << pstBlock->s32Position;
    ISV_WriteS32Pair(stFs, ps8NodeName[NODE_CHESS_CENTER], pstBlock->s32Center);
    ISV_WriteS32Pair(stFs, ps8NodeName[NODE_CHESS_EDGE], pstBlock->s32Edge);
    stFs << ps8NodeName[NODE_GRID_SIZE] << pstBlock->s32GridSize;
    stFs << "}";
}

void InnerSV_SvmParamClass::InnerSV_WriteU8PPaternToXML(const s32* ps32Cam) {
    cv::FileStorage& stFs = *pWriteFileStorage;
    SV_CALI_U8P_PATERN_S* pstBlock = static_cast<SV_CALI_U8P_PATERN_S*>(pstCaliPatern[*ps32Cam]);
    stFs << InnerSV_GetU8PPaternNodeName(ps32Cam) << "{";
    stFs << ps8NodeName[NODE_U8_PATTERN_SIZE] << pstBlock->s32PatternSize;
    stFs << ps8NodeName[NODE_IMAGE_POINTS]
         << cv::Mat(S32PointNum, 1, CV_32FC2, &pstBlock->stf32ImagePoints[0][0]);
    stFs << "}";
}

void InnerSV_SvmParamClass::InnerSV_WriteOverlayAngleToXML(const s32* ps32Index) {
    *pWriteFileStorage << InnerSV_GetOverlayAngleNodeName(ps32Index)
                       << static_cast<f64>(f32OverlayAngle[*ps32Index]);
}

void InnerSV_SvmParamClass::InnerSV_WriteDisplayRegionToXML(const s32* ps32Index) {
    *pWriteFileStorage << InnerSV_GetDisplayRegionNodeName(ps32Index)
                       << s32DisplayDistence[*ps32Index];
}

void InnerSV_SvmParamClass::InnerSV_WriteOutTrigleToXML(const s32* ps32Index) {
    const SV_OUT_TRIGLE_S& stEntry = stOutTrigle[*ps32Index];
    *pWriteFileStorage << InnerSV_GetOutTrigleNodeName(ps32Index) << "{"
                       << "Lenth" << stEntry.s32Lenth << "Width" << stEntry.s32Width << "Py"
                       << static_cast<f64>(stEntry.f32Py) << "Visable" << stEntry.s32Visable
                       << "}";
}

void InnerSV_SvmParamClass::InnerSV_WriteBackwardTraceToXML() {
    *pWriteFileStorage << ps8NodeName[NODE_BACKWARD_TRACE] << "{"
                       << ps8NodeName[NODE_WHEEL_BASE] << s32WheelBase
                       << ps8NodeName[NODE_REAR_WHEEL_OFFSET] << s32RearWheelOffset << "}";
}

void InnerSV_SvmParamClass::InnerSV_WriteBackwardRgnOffsetToXML() {
    *pWriteFileStorage << ps8NodeName[NODE_BACKWARD_RGN_OFFSET] << s32BackwardRgnOffset;
}

void InnerSV_SvmParamClass::InnerSV_WriteVirtualViewParamsToXML() {
    cv::FileStorage& stFs = *pWriteFileStorage;
    for (s32 s32View = 0; s32View < 4; s32View++) {
        const SV_VIRTUAL_VIEW_PARAMS_S& stView = stVirtualView[s32View];
        stFs << ps8NodeName[NODE_LEFT_VIRTUAL_VIEW + s32View] << "{";
        stFs << ps8NodeName[NODE_VIEW_POSITION] << "{"
             << "PositionX" << static_cast<f64>(stView.f32PositionX)
             << "PositionY" << static_cast<f64>(stView.f32PositionY)
             << "PositionZ" << static_cast<f64>(stView.f32PositionZ) << "}";
        stFs << ps8NodeName[NODE_VIEW_ROTATE_ANGLE] << "{"
             << "RotateAngleX" << static_cast<f64>(stView.f32RotateAngleX)
             << "RotateAngleY" << static_cast<f64>(stView.f32RotateAngleY) << "}";
        stFs << "}";
    }
}

// ---------------------------------------------------------------------------------------
// Reading

s32 InnerSV_SvmParamClass::InnerSV_s32ReadFromXml(const char* ps8Path,
                                                   const bool* pbReadPatterns) {
    cv::FileStorage stStorage;
    std::string strError;
    if (!ISV_bOpenStorageForRead(&stStorage, ps8Path, &strError)) {
        LOG(ERROR) << "InnerSV_s32ReadFromXml" << ":Read " << (ps8Path ? ps8Path : "(null)")
                   << " failed";
        if (!strError.empty()) {
            LOG(ERROR) << "InnerSV_s32ReadFromXml: " << ps8Path << ": " << strError;
        }
        return SV_ERR_FILE_OPEN_READ;
    }
    pReadFileStorage = &stStorage;
    s32 s32Ret = SV_FAILURE;
    // The node readers guard every access, but the storage library may still throw on
    // content they do not foresee; such a read fails like any malformed file.
    try {
        s32Ret = InnerSV_s32ReadAllFromXml(pbReadPatterns != nullptr && *pbReadPatterns);
    } catch (const std::bad_alloc&) {
        LOG(ERROR) << "InnerSV_s32ReadFromXml: out of memory reading " << ps8Path;
        s32Ret = SV_ERR_MALLOC_FAILED;
    } catch (const std::exception& e) {
        LOG(ERROR) << "InnerSV_s32ReadFromXml: " << ps8Path << ": " << e.what();
        s32Ret = SV_FAILURE;
    }
    try {
        stStorage.release();
    } catch (const std::exception&) {
        // Releasing a storage opened for reading writes nothing; nothing to report.
    }
    pReadFileStorage = nullptr;
    if (s32Ret == SV_SUCCESS) {
        bInitialized = SV_TRUE;
    }
    return s32Ret;
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadAllFromXml(const bool bReadPatterns) {
    s32 s32Ret = InnerSV_s32ReadVehicleSizeFromXML();
    const s32 s32Cams = InnerSV_s32CamLoopCount();
    for (s32 s32Cam = 0; s32Ret == SV_SUCCESS && s32Cam < s32Cams; s32Cam++) {
        s32Ret = InnerSV_s32ReadCameraParamFromXML(&s32Cam);
        if (s32Ret == SV_SUCCESS && bReadPatterns) {
            s32Ret = InnerSV_s32ReadCaliPaternFromXML(&s32Cam);
        }
    }
    for (s32 s32I = 0; s32Ret == SV_SUCCESS && s32I < 4; s32I++) {
        s32Ret = InnerSV_s32ReadOverlayAngerFromXML(&s32I);
        if (s32Ret == SV_SUCCESS) {
            s32Ret = InnerSV_s32ReadDisplayRegionEachDirectionFromXML(&s32I);
        }
    }
    for (s32 s32I = 0; s32Ret == SV_SUCCESS && s32I < 4; s32I++) {
        s32Ret = InnerSV_s32ReadOutTrigleFromXML(&s32I);
    }
    if (s32Ret == SV_SUCCESS) {
        s32Ret = InnerSV_s32ReadBackwardTraceFromXML();
    }
    if (s32Ret == SV_SUCCESS) {
        s32Ret = InnerSV_s32ReadBackwardRgnOffsetFromXML();
    }
    if (s32Ret == SV_SUCCESS) {
        s32Ret = InnerSV_s32ReadVirtualViewParamsFromXML();
    }
    return s32Ret;
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadVehicleSizeFromXML() {
    const cv::FileStorage& stFs = *pReadFileStorage;
    const cv::FileNode stSize = stFs[ps8NodeName[NODE_VEHICLE_SIZE]];
    if (stSize.empty()) {
        return SV_ERR_FILENODE_LOST;
    }
    s32 s32Ret = ISV_s32ReadRequiredPair(stSize, ps8NodeName[NODE_VEHICLE_SIZE], s32VehicleSize);
    const cv::FileNode stSizeT = stFs[ps8NodeName[NODE_VEHICLE_SIZE_T]];
    if (s32Ret == SV_SUCCESS && !stSizeT.empty()) {
        s32Ret =
            ISV_s32ReadRequiredPair(stSizeT, ps8NodeName[NODE_VEHICLE_SIZE_T], s32VehicleSizeT);
    }
    return s32Ret;
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadCameraParamFromXML(const s32* ps32Cam) {
    const std::string strName = InnerSV_GetCameraParamNodeName(ps32Cam);
    const cv::FileNode stCamNode = (*pReadFileStorage)[strName];
    if (stCamNode.empty()) {
        return SV_ERR_FILENODE_LOST;
    }
    s32 s32Ret = ISV_s32RequireMap(stCamNode, strName);
    for (s32 s32CompIdx = 0; s32Ret == SV_SUCCESS && s32CompIdx < 4; s32CompIdx++) {
        s32Ret = InnerSV_s32ReadCameraComponentFromXML(stCamNode, ps32Cam, &s32CompIdx);
        if (s32Ret != SV_SUCCESS) {
            break;
        }
        const cv::FileNode stImageSize = stCamNode[ps8NodeName[NODE_IMAGE_SIZE]];
        if (stImageSize.empty()) {
            return SV_ERR_FILENODE_LOST;
        }
        s32Ret = ISV_s32ReadRequiredPair(stImageSize, strName + "/" + ps8NodeName[NODE_IMAGE_SIZE],
                                         stCameraParam[*ps32Cam].s32ImageSize);
    }
    return s32Ret;
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadCameraComponentFromXML(const cv::FileNode& stCamNode,
                                                                  const s32* ps32Cam,
                                                                  const s32* ps32CompIdx) {
    const s32 s32CompIdx = *ps32CompIdx;
    const char* ps8Comp = ps8NodeName[NODE_K + s32CompIdx];
    const cv::FileNode stComp = stCamNode[ps8Comp];
    if (stComp.empty()) {
        LOG(ERROR) << "FileNode Lost";
        return SV_ERR_FILENODE_LOST;
    }
    cv::Mat stMat;
    if (!ISV_bReadMatrix(stComp, &stMat)) {
        LOG(ERROR) << "FileNode " << InnerSV_GetCameraParamNodeName(ps32Cam) << "/" << ps8Comp
                   << " is not a matrix";
        return SV_FAILURE;
    }
    if (stMat.type() != CV_64FC1) {
        LOG(ERROR) << "Mat datatype is not CV_64FC1";
        return SV_FAILURE;
    }
    if (!ISV_bCompInRange(stMat, s32CompIdx, nullptr)) {
        LOG(ERROR) << "Param is Out of Rang";
        return SV_FAILURE;
    }
    std::vector<f64> f64MatReadValVect(stMat.begin<f64>(), stMat.end<f64>());
    if (static_cast<s32>(f64MatReadValVect.size()) != s32CompSize[s32CompIdx]) {
        LOG(ERROR) << "Mat of " << ps8Comp << " holds " << f64MatReadValVect.size()
                   << " values instead of " << s32CompSize[s32CompIdx];
        return SV_FAILURE;
    }
    std::copy(f64MatReadValVect.begin(), f64MatReadValVect.end(),
              ISV_CameraComponent(&stCameraParam[*ps32Cam], s32CompIdx));
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadCaliPaternFromXML(const s32* ps32Cam) {
    s32 s32Kind = SV_CALI_PATERN_NONE;
    s32 s32Ret = InnerSV_s32ReadCaiMethodFromXML(ps32Cam, &s32Kind);
    if (s32Ret != SV_SUCCESS) {
        return s32Ret;
    }
    // Only the two block kinds read a block; any other kind (2, or a value outside the
    // format) leaves the camera's kind as it was.
    if (s32Kind == SV_CALI_PATERN_CHESSBOARD) {
        s32Ret = InnerSV_s32ReadChessBordPaternFromXML(ps32Cam);
    } else if (s32Kind == SV_CALI_PATERN_U8P) {
        s32Ret = InnerSV_s32ReadU8PPaternFromXML(ps32Cam);
    } else {
        return SV_SUCCESS;
    }
    if (s32Ret == SV_SUCCESS) {
        s32CaiMethod[*ps32Cam] = s32Kind;
    }
    return s32Ret;
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadCaiMethodFromXML(const s32* ps32Cam, s32* ps32Kind) {
    return ISV_s32ReadKeyS32(pReadFileStorage->root(), InnerSV_GetCaiMethodNodeName(ps32Cam),
                             ps32Kind);
}

namespace {

// Attaches a freshly filled pattern block to a camera, releasing the one it had.
s32 ISV_s32AttachPaternBlock(void** ppvSlot, const void* pvRecord, size_t sizeRecord) {
    void* pvBlock = ISV_AllocPaternBlock();
    if (pvBlock == nullptr) {
        return SV_ERR_MALLOC_FAILED;
    }
    std::memcpy(pvBlock, pvRecord, sizeRecord);
    std::free(*ppvSlot);
    *ppvSlot = pvBlock;
    return SV_SUCCESS;
}

// An optional integer of a pattern map: 0 when missing.
s32 ISV_s32ReadOptionalS32(const cv::FileNode& stMap, const char* ps8Key, s32* ps32Out) {
    const cv::FileNode stNode = stMap[ps8Key];
    *ps32Out = 0;
    return stNode.empty() ? SV_SUCCESS : ISV_s32ReadRequiredS32(stNode, ps8Key, ps32Out);
}

// An optional two-integer sequence of a pattern map: {0, 0} when missing.
s32 ISV_s32ReadOptionalPair(const cv::FileNode& stMap, const char* ps8Key, s32 ps32Out[2]) {
    const cv::FileNode stNode = stMap[ps8Key];
    ps32Out[0] = 0;
    ps32Out[1] = 0;
    return stNode.empty() ? SV_SUCCESS : ISV_s32ReadRequiredPair(stNode, ps8Key, ps32Out);
}

}  // namespace

s32 InnerSV_SvmParamClass::InnerSV_s32ReadChessBordPaternFromXML(const s32* ps32Cam) {
    const std::string strName = InnerSV_GetChessBordPaternNodeName(ps32Cam);
    const cv::FileNode stMap = (*pReadFileStorage)[strName];
    if (stMap.empty()) {
        return SV_ERR_FILENODE_LOST;
    }
    SV_CALI_UCHESSBOARD_PATERN_S stBlock;
    s32 s32Ret = ISV_s32RequireMap(stMap, strName);
    if (s32Ret == SV_SUCCESS) {
        s32Ret = ISV_s32ReadOptionalS32(stMap, ps8NodeName[NODE_CHESS_POSITION],
                                        &stBlock.s32Position);
    }
    if (s32Ret == SV_SUCCESS) {
        s32Ret = ISV_s32ReadOptionalPair(stMap, ps8NodeName[NODE_CHESS_CENTER], stBlock.s32Center);
    }
    if (s32Ret == SV_SUCCESS) {
        s32Ret = ISV_s32ReadOptionalPair(stMap, ps8NodeName[NODE_CHESS_EDGE], stBlock.s32Edge);
    }
    if (s32Ret == SV_SUCCESS) {
        s32Ret = ISV_s32ReadOptionalS32(stMap, ps8NodeName[NODE_GRID_SIZE], &stBlock.s32GridSize);
    }
    if (s32Ret != SV_SUCCESS) {
        return s32Ret;
    }
    return ISV_s32AttachPaternBlock(&pstCaliPatern[*ps32Cam], &stBlock, sizeof(stBlock));
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadU8PPaternFromXML(const s32* ps32Cam) {
    const std::string strName = InnerSV_GetU8PPaternNodeName(ps32Cam);
    const cv::FileNode stMap = (*pReadFileStorage)[strName];
    if (stMap.empty()) {
        return SV_ERR_FILENODE_LOST;
    }
    SV_CALI_U8P_PATERN_S stBlock;
    s32 s32Ret = ISV_s32RequireMap(stMap, strName);
    if (s32Ret == SV_SUCCESS) {
        s32Ret = ISV_s32ReadOptionalS32(stMap, ps8NodeName[NODE_U8_PATTERN_SIZE],
                                        &stBlock.s32PatternSize);
    }
    if (s32Ret != SV_SUCCESS) {
        return s32Ret;
    }
    // The points are checked before any block is allocated, so a refused file leaves the
    // camera's previous block in place.
    cv::Mat stPoints;
    if (!ISV_bReadMatrix(stMap[ps8NodeName[NODE_IMAGE_POINTS]], &stPoints) ||
        stPoints.type() != CV_32FC2 || stPoints.total() != S32PointNum) {
        LOG(ERROR) << "FileNode " << strName << "/" << ps8NodeName[NODE_IMAGE_POINTS]
                   << " is not a matrix of " << S32PointNum << " CV_32FC2 points";
        return SV_FAILURE;
    }
    s32 s32Point = 0;
    for (auto it = stPoints.begin<cv::Vec2f>(); it != stPoints.end<cv::Vec2f>(); ++it, ++s32Point) {
        stBlock.stf32ImagePoints[s32Point][0] = (*it)[0];
        stBlock.stf32ImagePoints[s32Point][1] = (*it)[1];
    }
    return ISV_s32AttachPaternBlock(&pstCaliPatern[*ps32Cam], &stBlock, sizeof(stBlock));
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadOverlayAngerFromXML(const s32* ps32Index) {
    const std::string strName = InnerSV_GetOverlayAngleNodeName(ps32Index);
    const cv::FileNode stNode = (*pReadFileStorage)[strName];
    if (stNode.empty()) {
        LOG(ERROR) << "InnerSV_s32ReadOverlayAngerFromXML failed";
        return SV_ERR_FILENODE_LOST;
    }
    return ISV_s32ReadRequiredF32(stNode, strName, &f32OverlayAngle[*ps32Index]);
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadDisplayRegionEachDirectionFromXML(const s32* ps32Index) {
    const std::string strName = InnerSV_GetDisplayRegionNodeName(ps32Index);
    const cv::FileNode stNode = (*pReadFileStorage)[strName];
    if (stNode.empty()) {
        LOG(ERROR) << "InnerSV_s32ReadDisplayRegionEachDirectionFromXML failed";
        return SV_ERR_FILENODE_LOST;
    }
    LOG(INFO) << "read s32DisplayDistence!!!!!!!!!!!!!!!!!";
    return ISV_s32ReadRequiredS32(stNode, strName, &s32DisplayDistence[*ps32Index]);
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadOutTrigleFromXML(const s32* ps32Index) {
    const std::string strName = InnerSV_GetOutTrigleNodeName(ps32Index);
    const cv::FileNode stMap = (*pReadFileStorage)[strName];
    if (stMap.empty()) {
        return SV_ERR_FILENODE_LOST;
    }
    s32 s32Ret = ISV_s32RequireMap(stMap, strName);
    if (s32Ret != SV_SUCCESS) {
        return s32Ret;
    }
    SV_OUT_TRIGLE_S& stEntry = stOutTrigle[*ps32Index];
    s32Ret = ISV_s32ReadKeyS32(stMap, "Lenth", &stEntry.s32Lenth);
    if (s32Ret == SV_SUCCESS) {
        if (stMap["Width"].empty()) {
            stEntry.s32Width = s32VehicleSize[1] / 20;
        } else {
            s32Ret = ISV_s32ReadKeyS32(stMap, "Width", &stEntry.s32Width);
        }
    }
    if (s32Ret == SV_SUCCESS) {
        s32Ret = ISV_s32ReadKeyF32(stMap, "Py", &stEntry.f32Py);
    }
    if (s32Ret == SV_SUCCESS) {
        s32Ret = ISV_s32ReadKeyS32(stMap, "Visable", &stEntry.s32Visable);
    }
    return s32Ret;
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadBackwardTraceFromXML() {
    const cv::FileNode stMap = (*pReadFileStorage)[ps8NodeName[NODE_BACKWARD_TRACE]];
    if (!stMap.empty()) {
        s32 s32Ret = ISV_s32RequireMap(stMap, ps8NodeName[NODE_BACKWARD_TRACE]);
        if (s32Ret != SV_SUCCESS) {
            return s32Ret;
        }
        const cv::FileNode stWheelBase = stMap[ps8NodeName[NODE_WHEEL_BASE]];
        const cv::FileNode stRearOffset = stMap[ps8NodeName[NODE_REAR_WHEEL_OFFSET]];
        if (!stWheelBase.empty() && !stRearOffset.empty()) {
            s32Ret = ISV_s32ReadRequiredS32(stWheelBase, ps8NodeName[NODE_WHEEL_BASE],
                                            &s32WheelBase);
            if (s32Ret == SV_SUCCESS) {
                s32Ret = ISV_s32ReadRequiredS32(stRearOffset, ps8NodeName[NODE_REAR_WHEEL_OFFSET],
                                                &s32RearWheelOffset);
            }
            return s32Ret;
        }
    }
    // Without a complete trace the wheel base is derived from the front length.
    if (s32VehicleSize[1] == -1) {
        return SV_ERR_FILENODE_LOST;
    }
    s32WheelBase = static_cast<s32>(s32VehicleSize[1] * 0.5);
    s32RearWheelOffset = static_cast<s32>(s32WheelBase * 0.5);
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamClass::InnerSV_s32ReadBackwardRgnOffsetFromXML() {
    if (!ISV_bReadS32((*pReadFileStorage)[ps8NodeName[NODE_BACKWARD_RGN_OFFSET]],
                      &s32BackwardRgnOffset)) {
        s32BackwardRgnOffset = 0;
    }
    return SV_SUCCESS;
}

namespace {

// Reads the keys of one sub-map of a virtual view: without the map every value is 0, a
// missing or unusable key keeps the value it had.
void ISV_ReadViewKeys(const cv::FileNode& stMap, const char* const ps8Keys[],
                      f32* const pf32Values[], s32 s32Count) {
    for (s32 s32I = 0; s32I < s32Count; s32I++) {
        if (!stMap.isMap()) {
            *pf32Values[s32I] = 0.0f;
        } else {
            ISV_bReadF32(stMap[ps8Keys[s32I]], pf32Values[s32I]);
        }
    }
}

}  // namespace

s32 InnerSV_SvmParamClass::InnerSV_s32ReadVirtualViewParamsFromXML() {
    static const char* const ps8PositionKeys[3] = {"PositionX", "PositionY", "PositionZ"};
    static const char* const ps8AngleKeys[2] = {"RotateAngleX", "RotateAngleY"};
    for (s32 s32View = 0; s32View < 4; s32View++) {
        SV_VIRTUAL_VIEW_PARAMS_S& stView = stVirtualView[s32View];
        const cv::FileNode stViewNode =
            (*pReadFileStorage)[ps8NodeName[NODE_LEFT_VIRTUAL_VIEW + s32View]];
        f32* const pf32Position[3] = {&stView.f32PositionX, &stView.f32PositionY,
                                      &stView.f32PositionZ};
        f32* const pf32Angle[2] = {&stView.f32RotateAngleX, &stView.f32RotateAngleY};
        ISV_ReadViewKeys(ISV_Child(stViewNode, ps8NodeName[NODE_VIEW_POSITION]), ps8PositionKeys,
                         pf32Position, 3);
        ISV_ReadViewKeys(ISV_Child(stViewNode, ps8NodeName[NODE_VIEW_ROTATE_ANGLE]), ps8AngleKeys,
                         pf32Angle, 2);
    }
    return SV_SUCCESS;
}
