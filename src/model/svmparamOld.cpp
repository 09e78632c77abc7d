// Parameter file in the older layout.
//
// File keys, one top-level node each, in the order the save writes them: "ExitL", "IntriL",
// "ExitR", "IntriR", "ExitF", "IntriF", "ExitB", "IntriB", "caliparam", "splitLine",
// "PatMat", "ChsMirror". The reader takes each matrix only in the shape and element type the
// save writes, with finite values; anything else reads as if the key were missing, so a
// foreign matrix is never indexed past its end. A document the storage library cannot
// safely take (svmparam_storage.h) is refused before parsing, like a file that does not open,
// and so is a FIFO, device, socket or folder at the path, unread (with an ERROR line; a
// missing file stays silent).
// Since a matrix with a value that is not finite would thus read back as the key's default,
// the save refuses such a value before any file is touched.
#include "svmparamOld.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "svmparam_storage.h"

namespace {

enum {
    KEY_EXIT = 0,  // + direction
    KEY_INTRI = 4,  // + direction
    KEY_CALIPARAM = 8,
    KEY_SPLITLINE = 9,
    KEY_PATMAT = 10,
    KEY_CHSMIRROR = 11,
};

const f32 f32BuiltInExit[4][12] = {
    {0.06740371f, -0.99759525f, -0.01869366f, 10.204952f, 0.9102513f, 0.053202383f,
     0.41062397f, 186.1767f, -0.40864196f, -0.04442112f, 0.91161317f, 93.37701f},
    {-0.020954233f, 0.9996334f, -0.017149288f, -11.833818f, -0.9519693f, -0.0147082405f,
     0.30584f, 179.10252f, 0.30547562f, 0.022734238f, 0.95192844f, 112.89569f},
    {0.99728084f, -0.017092494f, 158.62386f, 6.7776923f, -0.008591895f, -0.9023268f,
     -0.43096694f, 315.21118f, 0.021679357f, 0.4307135f, -0.9022283f, 29.515043f},
    {0.9949646f, 0.029598871f, -0.011434921f, -0.13970678f, -0.025699351f, 0.9664906f,
     0.2554123f, 298.31717f, 0.01861166f, -0.25498983f, 0.96676457f, 82.089874f},
};

// Seam lines of a file without "splitLine": those of a 200 x 480 vehicle.
const f32 f32DefaultSplitLine[4][3] = {
    {-120.0f, -190.0f, 33600.0f},
    {-120.0f, 190.0f, -33600.0f},
    {120.0f, -190.0f, -33600.0f},
    {120.0f, 190.0f, 33600.0f},
};

const s32 s32DefaultLength = 480;
const s32 s32DefaultWidth = 240;

// The matrix under a key when it has exactly the given shape and element type and only
// finite values; false otherwise (missing key included).
bool ISV_bReadShapedMatrix(const cv::FileNode& stNode, s32 s32Rows, s32 s32Cols, s32 s32Type,
                           cv::Mat* pMat) {
    cv::Mat stMat;
    if (!ISV_bReadMatrix(stNode, &stMat) || stMat.rows != s32Rows || stMat.cols != s32Cols ||
        stMat.type() != s32Type) {
        return false;
    }
    if (stMat.depth() == CV_32F && !cv::checkRange(stMat, true)) {
        return false;
    }
    *pMat = stMat;
    return true;
}

// "Exit" of a camera entry: [R | t] in double precision (R the rotation matrix of its
// Rodrigues vector), stored in single precision.
cv::Mat ISV_ExitOfEntry(const SV_CAMERA_PARAM_S& stEntry) {
    cv::Mat stR;
    cv::Rodrigues(cv::Mat(3, 1, CV_64FC1, const_cast<f64*>(stEntry.f64Rotate)), stR);
    cv::Mat stRt;
    cv::hconcat(stR, cv::Mat(3, 1, CV_64FC1, const_cast<f64*>(stEntry.f64Translate)), stRt);
    cv::Mat stExit;
    stRt.convertTo(stExit, CV_32FC1);
    return stExit;
}

// A double in single precision; a finite value beyond its range becomes the infinity of its
// sign (a plain conversion of such a value is undefined), a NaN stays NaN.
f32 ISV_ToF32(f64 f64Value) {
    if (f64Value > static_cast<f64>(FLT_MAX)) {
        return std::numeric_limits<f32>::infinity();
    }
    if (f64Value < -static_cast<f64>(FLT_MAX)) {
        return -std::numeric_limits<f32>::infinity();
    }
    return static_cast<f32>(f64Value);
}

// "Intri" of a camera entry: (fx, fy, cx, cy, 0, 0) in single precision.
cv::Mat ISV_IntriOfEntry(const SV_CAMERA_PARAM_S& stEntry) {
    const f64* pf64K = stEntry.f64K;
    return (cv::Mat_<f32>(1, 6) << ISV_ToF32(pf64K[0]), ISV_ToF32(pf64K[4]), ISV_ToF32(pf64K[2]),
            ISV_ToF32(pf64K[5]), 0.0f, 0.0f);
}

// The first value of a single-precision matrix that the reader would not take back (it reads
// a matrix holding anything but finite values as the key's default), as
// "<key>[row][col] = <value>"; empty when every value is finite.
std::string ISV_NonFiniteValue(const cv::Mat& stMat, const std::string& strKey) {
    const cv::Mat stValues = stMat.reshape(1);
    cv::Point stAt;
    if (cv::checkRange(stValues, true, &stAt)) {
        return std::string();
    }
    std::ostringstream stOut;
    stOut << strKey << "[" << stAt.y << "][" << stAt.x
          << "] = " << stValues.at<f32>(stAt.y, stAt.x);
    return stOut.str();
}

}  // namespace

InnerSV_SvmParamOldClass::InnerSV_SvmParamOldClass() {
    static const char* const ps8Keys[12] = {"ExitL",  "ExitR",  "ExitF",     "ExitB",
                                            "IntriL", "IntriR", "IntriF",    "IntriB",
                                            "caliparam", "splitLine", "PatMat", "ChsMirror"};
    std::copy(std::begin(ps8Keys), std::end(ps8Keys), strNodeName);
    stDefaultMirror = SV_CHS_MIRROR_S{{1, 1, 0, 1}, {0, 0, 0, 0}};
    static const s32 s32BuiltInPatMat[2][5] = {{6, 4, 4, 4, 20}, {6, 4, 3, 4, 20}};
    std::memcpy(s32PatMat, s32BuiltInPatMat, sizeof(s32PatMat));
    static const f32 f32BuiltInIntri[6] = {602.4688f, 604.2692f, 918.0793f, 589.59906f, 0.0f, 0.0f};
    std::copy(std::begin(f32BuiltInIntri), std::end(f32BuiltInIntri), f32DefaultIntri);
    std::memcpy(f32DefaultExit, f32BuiltInExit, sizeof(f32DefaultExit));
    // Set by a read or by the owner before a save; defined from the start all the same.
    std::memset(&stMirror, 0, sizeof(stMirror));
    std::memset(f32SplitLine, 0, sizeof(f32SplitLine));
    s32VehicleSize[0] = 0;
    s32VehicleSize[1] = 0;
    pstReadStorage = nullptr;
    pstWriteStorage = nullptr;
}

void InnerSV_SvmParamOldClass::InnerSV_SetCameraParam(s32 s32Ch, const SV_CAMERA_PARAM_S& stParam) {
    SV_CHECK_INDEX(s32Ch, SV_ENUM_CAMERA_BACK);
    stCameraParamMap[s32Ch] = stParam;
}

SV_CAMERA_PARAM_S& InnerSV_SvmParamOldClass::InnerSV_CameraEntry(s32 s32Dir) {
    auto it = stCameraParamMap.find(s32Dir);
    if (it == stCameraParamMap.end()) {
        SV_CAMERA_PARAM_S stZero;
        std::memset(&stZero, 0, sizeof(stZero));
        it = stCameraParamMap.emplace(s32Dir, stZero).first;
    }
    return it->second;
}

void InnerSV_SvmParamOldClass::InnerSV_SetSplitLine(const s32 s32Size[2]) {
    const f32 a = static_cast<f32>(s32Size[1]) * 0.5f;  // half length
    const f32 b = static_cast<f32>(s32Size[0]) * 0.5f;  // half width
    const f32 m = std::max(a, b);
    // The lines run from the vehicle corners out to a square of half side c: the larger
    // half extent extended by itself, but by at most 300.
    const f32 c = m + std::min(m, 300.0f);
    const f32 f32Lines[4][3] = {
        {(a - c) / 2, (b - c) / 2, c * (a - b) / 2},   // front-left: (-b, a) to (-c, c)
        {(a - c) / 2, (c - b) / 2, -c * (a - b) / 2},  // front-right: (b, a) to (c, c)
        {(c - a) / 2, (b - c) / 2, -c * (a - b) / 2},  // back-left: (-b, -a) to (-c, -c)
        {(c - a) / 2, (c - b) / 2, c * (a - b) / 2},   // back-right: (b, -a) to (c, -c)
    };
    std::memcpy(f32SplitLine, f32Lines, sizeof(f32SplitLine));
}

// ---------------------------------------------------------------------------------------
// Reading

s32 InnerSV_SvmParamOldClass::InnerSV_s32ReadFromOldXml(const char* ps8Path) {
    cv::FileStorage stStorage;
    std::string strError;
    if (!ISV_bOpenStorageForRead(&stStorage, ps8Path, &strError)) {
        // A missing file is the normal start of a first save; only a file that opened but
        // was refused or did not parse is worth a line.
        if (!strError.empty()) {
            LOG(ERROR) << "InnerSV_s32ReadFromOldXml: " << ps8Path << ": " << strError;
        }
        return SV_FAILURE;
    }
    pstReadStorage = &stStorage;
    s32 s32Ret = SV_SUCCESS;
    // Every step guards its node; this only catches what the libraries may still throw
    // (such as an allocation failure).
    try {
        for (s32 s32Dir = 0; s32Dir < 4; s32Dir++) {
            InnerSV_s32ReadExitFromOldXML(s32Dir);
            InnerSV_s32ReadIntriFromOldXML(s32Dir);
        }
        InnerSV_s32ReadCaliParamFromOldXML();
        InnerSV_s32ReadSplitLineFromOldXML();
        InnerSV_s32ReadChsMirrorFromOldXML();
    } catch (const std::exception& e) {
        LOG(ERROR) << "InnerSV_s32ReadFromOldXml: " << ps8Path << ": " << e.what();
        s32Ret = SV_FAILURE;
    }
    pstReadStorage = nullptr;
    return s32Ret;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32ReadExitFromOldXML(s32 s32Dir) {
    if (pstReadStorage == nullptr || s32Dir < 0 || s32Dir > 3) {
        return SV_FAILURE;
    }
    cv::Mat stExit;
    if (!ISV_bReadShapedMatrix((*pstReadStorage)[strNodeName[KEY_EXIT + s32Dir]], 3, 4, CV_32FC1,
                               &stExit)) {
        stExit = cv::Mat(3, 4, CV_32FC1, f32DefaultExit[s32Dir]).clone();
    }
    cv::Mat stRvec;
    cv::Rodrigues(stExit(cv::Rect(0, 0, 3, 3)).clone(), stRvec);
    SV_CAMERA_PARAM_S& stEntry = InnerSV_CameraEntry(s32Dir);
    for (s32 s32I = 0; s32I < 3; s32I++) {
        stEntry.f64Rotate[s32I] = static_cast<f64>(stRvec.at<f32>(s32I));
        stEntry.f64Translate[s32I] = static_cast<f64>(stExit.at<f32>(s32I, 3));
    }
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32ReadIntriFromOldXML(s32 s32Dir) {
    if (pstReadStorage == nullptr || s32Dir < 0 || s32Dir > 3) {
        return SV_FAILURE;
    }
    cv::Mat stIntri;
    const f32* pf32Intri = f32DefaultIntri;
    if (ISV_bReadShapedMatrix((*pstReadStorage)[strNodeName[KEY_INTRI + s32Dir]], 1, 6, CV_32FC1,
                              &stIntri)) {
        pf32Intri = stIntri.ptr<f32>();
    }
    // (fx, fy, cx, cy) into [fx 0 cx; 0 fy cy; 0 0 1]; the last two values are unused.
    SV_CAMERA_PARAM_S& stEntry = InnerSV_CameraEntry(s32Dir);
    const f64 f64K[9] = {pf32Intri[0], 0.0, pf32Intri[2], 0.0, pf32Intri[1], pf32Intri[3],
                         0.0, 0.0, 1.0};
    std::copy(std::begin(f64K), std::end(f64K), stEntry.f64K);
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32ReadCaliParamFromOldXML() {
    if (pstReadStorage == nullptr) {
        return SV_FAILURE;
    }
    cv::Mat stCali;
    if (ISV_bReadMatrix((*pstReadStorage)[strNodeName[KEY_CALIPARAM]], &stCali) &&
        stCali.type() == CV_32SC1 && stCali.total() >= 2) {
        const cv::Mat stFlat = stCali.reshape(1, 1);
        s32VehicleSize[1] = stFlat.at<s32>(0);  // length
        s32VehicleSize[0] = stFlat.at<s32>(1);  // width
    } else {
        s32VehicleSize[1] = s32DefaultLength;
        s32VehicleSize[0] = s32DefaultWidth;
    }
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32ReadSplitLineFromOldXML() {
    if (pstReadStorage == nullptr) {
        return SV_FAILURE;
    }
    cv::Mat stLines;
    if (ISV_bReadShapedMatrix((*pstReadStorage)[strNodeName[KEY_SPLITLINE]], 1, 4, CV_32FC3,
                              &stLines)) {
        for (s32 s32I = 0; s32I < 4; s32I++) {
            const cv::Vec3f& stLine = stLines.at<cv::Vec3f>(0, s32I);
            f32SplitLine[s32I][0] = stLine[0];
            f32SplitLine[s32I][1] = stLine[1];
            f32SplitLine[s32I][2] = stLine[2];
        }
    } else {
        std::memcpy(f32SplitLine, f32DefaultSplitLine, sizeof(f32SplitLine));
    }
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32ReadChsMirrorFromOldXML() {
    if (pstReadStorage == nullptr) {
        return SV_FAILURE;
    }
    const cv::FileNode stMap = (*pstReadStorage)[strNodeName[KEY_CHSMIRROR]];
    if (!stMap.isMap()) {
        stMirror = stDefaultMirror;
        return SV_SUCCESS;
    }
    for (s32 s32I = 0; s32I < 4; s32I++) {
        const std::string strIndex(1, static_cast<char>('0' + s32I));
        // A missing or unusable sub-key reads as 0.
        if (!ISV_bReadS32(stMap["h" + strIndex], &stMirror.s32Horizontal[s32I])) {
            stMirror.s32Horizontal[s32I] = 0;
        }
        if (!ISV_bReadS32(stMap["v" + strIndex], &stMirror.s32Vertical[s32I])) {
            stMirror.s32Vertical[s32I] = 0;
        }
    }
    return SV_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Saving

s32 InnerSV_SvmParamOldClass::InnerSV_s32SaveToOldXml(const char* ps8Path) {
    // A value the reader would replace by its default is never written: the old file stays.
    std::string strUnreadable;
    for (const auto& stEntry : stCameraParamMap) {
        const s32 s32Dir = stEntry.first;
        if (s32Dir < 0 || s32Dir > 3) {
            continue;  // not written
        }
        strUnreadable =
            ISV_NonFiniteValue(ISV_ExitOfEntry(stEntry.second), strNodeName[KEY_EXIT + s32Dir]);
        if (strUnreadable.empty()) {
            strUnreadable = ISV_NonFiniteValue(ISV_IntriOfEntry(stEntry.second),
                                               strNodeName[KEY_INTRI + s32Dir]);
        }
        if (!strUnreadable.empty()) {
            break;
        }
    }
    if (strUnreadable.empty()) {
        strUnreadable = ISV_NonFiniteValue(cv::Mat(4, 3, CV_32FC1, f32SplitLine),
                                           strNodeName[KEY_SPLITLINE]);
    }
    if (!strUnreadable.empty()) {
        LOG(ERROR) << "InnerSV_s32SaveToOldXml: " << strUnreadable << " is not a finite number; "
                   << (ps8Path ? ps8Path : "(null)") << " not written";
        return SV_FAILURE;
    }
    const bool bSaved = ISV_bSaveDocument(ps8Path, [this](cv::FileStorage* pstStorage) {
        pstWriteStorage = pstStorage;
        for (s32 s32Dir = 0; s32Dir < 4; s32Dir++) {
            InnerSV_s32WriteExitToOldXML(s32Dir);
            InnerSV_s32WriteIntriToOldXML(s32Dir);
        }
        InnerSV_s32WriteCaliParamToOldXML();
        InnerSV_s32WriteSplitLineToOldXML();
        InnerSV_s32WritePatMatToOldXML();
        InnerSV_s32WriteChsMirrorToOldXML();
    });
    pstWriteStorage = nullptr;
    return bSaved ? SV_SUCCESS : SV_FAILURE;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32WriteExitToOldXML(s32 s32Dir) {
    if (pstWriteStorage == nullptr || s32Dir < 0 || s32Dir > 3) {
        return SV_FAILURE;
    }
    cv::Mat stExit;
    const auto it = stCameraParamMap.find(s32Dir);
    if (it == stCameraParamMap.end()) {
        stExit = cv::Mat(3, 4, CV_32FC1, f32DefaultExit[s32Dir]);
    } else {
        stExit = ISV_ExitOfEntry(it->second);
    }
    *pstWriteStorage << strNodeName[KEY_EXIT + s32Dir] << stExit;
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32WriteIntriToOldXML(s32 s32Dir) {
    if (pstWriteStorage == nullptr || s32Dir < 0 || s32Dir > 3) {
        return SV_FAILURE;
    }
    const auto it = stCameraParamMap.find(s32Dir);
    const cv::Mat stIntri = it == stCameraParamMap.end()
                                ? cv::Mat(1, 6, CV_32FC1, f32DefaultIntri)
                                : ISV_IntriOfEntry(it->second);
    *pstWriteStorage << strNodeName[KEY_INTRI + s32Dir] << stIntri;
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32WriteCaliParamToOldXML() {
    if (pstWriteStorage == nullptr) {
        return SV_FAILURE;
    }
    s32 s32Cali[3] = {s32VehicleSize[1], s32VehicleSize[0],
                      static_cast<s32>(s32VehicleSize[1] * 0.5)};
    *pstWriteStorage << strNodeName[KEY_CALIPARAM] << cv::Mat(1, 3, CV_32SC1, s32Cali);
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32WriteSplitLineToOldXML() {
    if (pstWriteStorage == nullptr) {
        return SV_FAILURE;
    }
    *pstWriteStorage << strNodeName[KEY_SPLITLINE] << cv::Mat(1, 4, CV_32FC3, f32SplitLine);
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32WritePatMatToOldXML() {
    if (pstWriteStorage == nullptr) {
        return SV_FAILURE;
    }
    *pstWriteStorage << strNodeName[KEY_PATMAT] << cv::Mat(2, 5, CV_32SC1, s32PatMat);
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamOldClass::InnerSV_s32WriteChsMirrorToOldXML() {
    if (pstWriteStorage == nullptr) {
        return SV_FAILURE;
    }
    cv::FileStorage& stFs = *pstWriteStorage;
    stFs << strNodeName[KEY_CHSMIRROR] << "{";
    for (s32 s32I = 0; s32I < 4; s32I++) {
        const std::string strIndex(1, static_cast<char>('0' + s32I));
        stFs << "h" + strIndex << stMirror.s32Horizontal[s32I];
        stFs << "v" + strIndex << stMirror.s32Vertical[s32I];
    }
    stFs << "}";
    return SV_SUCCESS;
}
