#include "svfileread.h"

#include <cerrno>
#include <utility>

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

bool ISV_bReadUpTo(int s32Fd, char* ps8Out, size_t sizeWanted, size_t* psizeGot) {
    size_t sizeHave = 0;
    while (sizeHave < sizeWanted) {
        const ssize_t got = ::read(s32Fd, ps8Out + sizeHave, sizeWanted - sizeHave);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        sizeHave += static_cast<size_t>(got);
    }
    *psizeGot = sizeHave;
    return true;
}

namespace {

// The block a file longer than its size said is counted through, bytes.
constexpr size_t kReadBlockBytes = 64 * 1024;
// Reads of a file that keeps growing before it is refused as changing.
constexpr int kReadAttempts = 3;

// Reads on from s32Fd through one block, keeping nothing, until the file ends or *psizeTotal
// (the bytes read before, counted on) passes sizeMaxBytes; false when a read fails.
bool CountRest(int s32Fd, size_t sizeMaxBytes, size_t* psizeTotal) {
    char as8Block[kReadBlockBytes];
    while (*psizeTotal <= sizeMaxBytes) {
        size_t sizeGot = 0;
        if (!ISV_bReadUpTo(s32Fd, as8Block, sizeof(as8Block), &sizeGot)) return false;
        *psizeTotal += sizeGot;
        if (sizeGot < sizeof(as8Block)) break;  // the end of the file
    }
    return true;
}

}  // namespace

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

    // The size is a hint only: the file may grow while it is read, and some files (those of
    // /proc) say 0. One byte more than expected is read, so that a longer file shows; the rest
    // of such a file is counted through one block and the file read again at the counted
    // size. So no more than the limit, one byte and one block are ever held.
    size_t sizeExpected = static_cast<size_t>(stOpened.st_size);
    for (int s32Attempt = 0; s32Attempt < kReadAttempts; ++s32Attempt) {
        if (s32Attempt > 0 && ::lseek(fd, 0, SEEK_SET) != 0) return SV_FILE_READ_E::ReadFailed;
        std::string strData(sizeExpected + 1, '\0');
        size_t sizeGot = 0;
        if (!ISV_bReadUpTo(fd, &strData[0], strData.size(), &sizeGot)) return SV_FILE_READ_E::ReadFailed;
        if (sizeGot <= sizeExpected) {
            strData.resize(sizeGot);
            *pstrOut = std::move(strData);
            return SV_FILE_READ_E::Ok;
        }
        std::string().swap(strData);  // nothing is held while the rest is counted
        size_t sizeTotal = sizeGot;
        if (!CountRest(fd, sizeMaxBytes, &sizeTotal)) return SV_FILE_READ_E::ReadFailed;
        if (sizeTotal > sizeMaxBytes) return SV_FILE_READ_E::TooLarge;
        sizeExpected = sizeTotal;
    }
    return SV_FILE_READ_E::Changing;
}

std::string ISV_FileReadReason(SV_FILE_READ_E eResult, size_t sizeMaxBytes) {
    switch (eResult) {
        case SV_FILE_READ_E::Ok: return std::string();
        case SV_FILE_READ_E::NotOpened: return "cannot be opened";
        case SV_FILE_READ_E::NotRegular: return "not a regular file";
        case SV_FILE_READ_E::TooLarge: return "larger than " + std::to_string(sizeMaxBytes) + " bytes";
        case SV_FILE_READ_E::ReadFailed: return "cannot be read";
        case SV_FILE_READ_E::Changing: return "changed while it was read";
    }
    return std::string();
}
