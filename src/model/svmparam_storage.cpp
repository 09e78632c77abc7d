// cv::FileStorage helpers shared by the two parameter-file layouts.
#include "svmparam_storage.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "svstagedfiles.h"

bool ISV_bReadS32(const cv::FileNode& stNode, s32* ps32Out) {
    if (stNode.isInt()) {
        *ps32Out = static_cast<int>(stNode);
        return true;
    }
    if (stNode.isReal()) {
        const f64 f64Value = static_cast<double>(stNode);
        // NaN fails both comparisons; the bounds keep the library's rounding inside s32.
        if (!(f64Value >= static_cast<f64>(INT_MIN) && f64Value <= static_cast<f64>(INT_MAX))) {
            return false;
        }
        *ps32Out = static_cast<int>(stNode);
        return true;
    }
    return false;
}

bool ISV_bReadF32(const cv::FileNode& stNode, f32* pf32Out) {
    if (!stNode.isInt() && !stNode.isReal()) {
        return false;
    }
    const f64 f64Value = static_cast<double>(stNode);
    if (!(std::fabs(f64Value) <= static_cast<f64>(FLT_MAX))) {
        return false;
    }
    *pf32Out = static_cast<f32>(f64Value);
    return true;
}

cv::FileNode ISV_Child(const cv::FileNode& stNode, const std::string& strKey) {
    if (!stNode.isMap()) {
        return cv::FileNode();
    }
    return stNode[strKey];
}

s32 ISV_s32ReadS32Pair(const cv::FileNode& stNode, s32 ps32Out[2]) {
    if (stNode.isMap() || stNode.isString()) {
        return SV_FAILURE;
    }
    s32 s32Value[2] = {0, 0};
    // A one-element sequence and a lone number look the same in XML: both count as one
    // element; an empty value counts as none.
    if (stNode.isSeq() && stNode.size() == 2) {
        for (s32 s32I = 0; s32I < 2; s32I++) {
            if (!ISV_bReadS32(stNode[s32I], &s32Value[s32I])) {
                return SV_FAILURE;
            }
        }
    }
    ps32Out[0] = s32Value[0];
    ps32Out[1] = s32Value[1];
    return SV_SUCCESS;
}

bool ISV_bReadMatrix(const cv::FileNode& stNode, cv::Mat* pMat) {
    if (!stNode.isMap()) {
        return false;
    }
    s32 s32Rows = 0;
    s32 s32Cols = 0;
    const cv::FileNode stData = stNode["data"];
    if (!ISV_bReadS32(stNode["rows"], &s32Rows) || !ISV_bReadS32(stNode["cols"], &s32Cols) ||
        s32Rows < 0 || s32Cols < 0 || !stNode["dt"].isString() || stData.empty() ||
        stData.isMap() || stData.isString()) {
        return false;
    }
    // Every element has at least one channel, so a matrix holds at least rows x cols data
    // values; fewer would fail in the library only after it allocated rows x cols.
    if (static_cast<std::uint64_t>(s32Rows) * static_cast<std::uint64_t>(s32Cols) > stData.size()) {
        return false;
    }
    try {
        cv::Mat stMat;
        stNode >> stMat;
        *pMat = stMat;
        return true;
    } catch (const std::exception&) {  // cv::Exception, std::bad_alloc
        return false;
    }
}

bool ISV_bOpenStorageForRead(cv::FileStorage* pstStorage, const char* ps8Path,
                             std::string* pstrError) {
    pstrError->clear();
    if (ps8Path == nullptr) {
        return false;
    }
    try {
        return pstStorage->open(ps8Path, cv::FileStorage::READ);
    } catch (const std::exception& e) {  // cv::Exception for a document that does not parse
        *pstrError = e.what();
    }
    pstStorage->release();
    return false;
}

bool ISV_bSaveDocument(const char* ps8Path,
                       const std::function<void(cv::FileStorage* pstStorage)>& fnWriteNodes) {
    if (ps8Path == nullptr || *ps8Path == '\0') {
        return false;
    }
    try {
        cv::FileStorage stStorage;
        if (!stStorage.open(ps8Path, cv::FileStorage::WRITE | cv::FileStorage::MEMORY)) {
            return false;
        }
        fnWriteNodes(&stStorage);
        const std::string strText = stStorage.releaseAndGetString();
        return ISV_bReplaceFile(ps8Path, strText.data(), strText.size());
    } catch (const std::exception&) {  // cv::Exception, std::bad_alloc
        return false;
    }
}
