#include "svfileread.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ISV_Fd::~ISV_Fd() {
    if (s32Value >= 0) ::close(s32Value);
}

bool ISV_bWriteAll(int s32Fd, const char* ps8Data, size_t sizeData) {
    size_t sizeDone = 0;
    while (sizeDone < sizeData) {
        const ssize_t sizeOnce = ::write(s32Fd, ps8Data + sizeDone, sizeData - sizeDone);
        if (sizeOnce < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sizeDone += static_cast<size_t>(sizeOnce);
    }
    return true;
}

SV_FILE_READ_E ISV_ReadRegularFile(const char* ps8Path, size_t sizeMaxBytes, std::string* pstrOut) {
    pstrOut->clear();
    if (ps8Path == nullptr || ps8Path[0] == '\0') return SV_FILE_READ_E::NotOpened;

    // A look before the open keeps devices from seeing an open at all (some act on one); the
    // look after it holds for the file actually opened, should the path change in between.
    struct stat stBefore;
    if (::stat(ps8Path, &stBefore) != 0) return SV_FILE_READ_E::NotOpened;
    if (!S_ISREG(stBefore.st_mode)) return SV_FILE_READ_E::NotRegular;

    const ISV_Fd stFd(::open(ps8Path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int fd = stFd.Get();
    if (fd < 0) return SV_FILE_READ_E::NotOpened;
    struct stat stOpened;
    if (::fstat(fd, &stOpened) != 0) return SV_FILE_READ_E::ReadFailed;
    if (!S_ISREG(stOpened.st_mode)) return SV_FILE_READ_E::NotRegular;
    if (stOpened.st_size < 0 || static_cast<unsigned long long>(stOpened.st_size) > sizeMaxBytes)
        return SV_FILE_READ_E::TooLarge;

    // The size is a hint only (the file may grow while it is read): read until the end, and at
    // most one byte past the limit.
    std::string strData;
    strData.resize(static_cast<size_t>(stOpened.st_size) + 1);
    size_t sizeHave = 0;
    for (;;) {
        if (sizeHave == strData.size()) {
            if (strData.size() > sizeMaxBytes) return SV_FILE_READ_E::TooLarge;
            const size_t sizeGrown = strData.size() * 2 > sizeMaxBytes + 1 ? sizeMaxBytes + 1 : strData.size() * 2;
            strData.resize(sizeGrown);
        }
        const ssize_t got = ::read(fd, &strData[sizeHave], strData.size() - sizeHave);
        if (got < 0) {
            if (errno == EINTR) continue;
            return SV_FILE_READ_E::ReadFailed;
        }
        if (got == 0) break;
        sizeHave += static_cast<size_t>(got);
    }
    if (sizeHave > sizeMaxBytes) return SV_FILE_READ_E::TooLarge;
    strData.resize(sizeHave);
    *pstrOut = std::move(strData);
    return SV_FILE_READ_E::Ok;
}

std::string ISV_FileReadReason(SV_FILE_READ_E eResult, size_t sizeMaxBytes) {
    switch (eResult) {
        case SV_FILE_READ_E::Ok: return std::string();
        case SV_FILE_READ_E::NotOpened: return "cannot be opened";
        case SV_FILE_READ_E::NotRegular: return "not a regular file";
        case SV_FILE_READ_E::TooLarge: return "larger than " + std::to_string(sizeMaxBytes) + " bytes";
        case SV_FILE_READ_E::ReadFailed: return "cannot be read";
    }
    return std::string();
}
