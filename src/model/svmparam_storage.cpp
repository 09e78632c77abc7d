// cv::FileStorage helpers shared by the two parameter-file layouts.
#include "svmparam_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

namespace {

bool ISV_bWriteAll(int s32Fd, const std::string& strText) {
    size_t sizeDone = 0;
    while (sizeDone < strText.size()) {
        const ssize_t sizeOnce =
            ::write(s32Fd, strText.data() + sizeDone, strText.size() - sizeDone);
        if (sizeOnce < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        sizeDone += static_cast<size_t>(sizeOnce);
    }
    return true;
}

// Permission bits a newly created file would get (0666 less the umask).
mode_t ISV_NewFileMode() {
    const mode_t modeMask = ::umask(0);
    ::umask(modeMask);
    return static_cast<mode_t>(0666 & ~modeMask);
}

// Writes strText to a temporary file in the folder of ps8Path, flushes it to the disk and
// renames it over ps8Path. False when any step fails; the temporary file is then removed and
// an existing file at ps8Path is untouched. A replaced file keeps its permission bits.
bool ISV_bReplaceFile(const char* ps8Path, const std::string& strText) {
    std::string strTarget = ps8Path;
    if (strTarget.empty() || strTarget.back() == '/') {
        return false;
    }
    // A target reached through a symbolic link is replaced where the link points, so the
    // link stays.
    if (char* ps8Real = ::realpath(ps8Path, nullptr)) {
        strTarget = ps8Real;
        std::free(ps8Real);
    }
    const size_t sizeSlash = strTarget.rfind('/');
    const std::string strDir =
        sizeSlash == std::string::npos ? std::string(".") : strTarget.substr(0, sizeSlash + 1);
    const std::string strBase =
        sizeSlash == std::string::npos ? strTarget : strTarget.substr(sizeSlash + 1);

    mode_t modeFile = ISV_NewFileMode();
    struct stat stTarget;
    if (::stat(strTarget.c_str(), &stTarget) == 0) {
        if (!S_ISREG(stTarget.st_mode)) {
            return false;
        }
        modeFile = stTarget.st_mode & 07777;
    }

    std::string strTemp =
        strDir + (sizeSlash == std::string::npos ? "/." : ".") + strBase + ".XXXXXX";
    const int s32Fd = ::mkstemp(&strTemp[0]);
    if (s32Fd < 0) {
        return false;
    }
    bool bOk = ::fchmod(s32Fd, modeFile) == 0 && ISV_bWriteAll(s32Fd, strText) &&
               ::fsync(s32Fd) == 0;
    bOk = (::close(s32Fd) == 0) && bOk;
    bOk = bOk && ::rename(strTemp.c_str(), strTarget.c_str()) == 0;
    if (!bOk) {
        ::unlink(strTemp.c_str());
        return false;
    }
    // Make the new directory entry durable too; a failure here does not undo the write.
    const int s32DirFd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY);
    if (s32DirFd >= 0) {
        ::fsync(s32DirFd);
        ::close(s32DirFd);
    }
    return true;
}

}  // namespace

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
        return ISV_bReplaceFile(ps8Path, strText);
    } catch (const std::exception&) {  // cv::Exception, std::bad_alloc
        return false;
    }
}
