// Folder locks of the exports and the temporary names of what they stage.
#include "svfolderlock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "svstagedfiles_internal.h"

// Read afresh by each bOpen call, so a new value applies from the next wait on.
int g_s32ISV_FolderLockWaitMs = SV_FOLDER_LOCK_WAIT_MS;
void (*g_pfnISV_StagedStep)(const char* ps8Step, const char* ps8Name) = nullptr;
bool g_bISV_StagedFolderWithoutExchange = false;

namespace {

// Sixty-two letters and digits plus the terminating NUL, so sizeof is 63 and the valid pick
// indices are 0 to sizeof - 2 = 61.
const char kTempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTempSuffixChars = 6;
// With SV_TEMP_NAME_MAX_BYTES at 255, the target name keeps at most 255 - 8 = 247 bytes, so "." +
// 247 bytes + "." + 6 suffix characters is exactly 255.
constexpr size_t kTempExtraBytes = 2 + kTempSuffixChars;  // the leading "." and "." + suffix

// Accepts exactly the characters of kTempChars, so ISV_bIsTempOf recognises every suffix
// ISV_MakeTempEntry can draw.
bool ISV_bIsTempChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// strName cut to at most sizeMax bytes, not inside a UTF-8 character (a continuation byte is
// 10xxxxxx): a file system that stores names as UTF-16 refuses a broken character.
std::string ISV_CutName(const std::string& strName, size_t sizeMax) {
    if (strName.size() <= sizeMax) {
        return strName;
    }
    size_t sizeCut = sizeMax;
    // strName[sizeCut] is the first byte dropped, and it is valid because the size exceeds
    // sizeMax; while it is a continuation byte, step back so the cut falls before the lead byte.
    // Example: "é" is C3 A9, and a cut landing on A9 moves back to C3, which drops both bytes.
    while (sizeCut > 0 && (static_cast<unsigned char>(strName[sizeCut]) & 0xC0) == 0x80) {
        sizeCut--;
    }
    return strName.substr(0, sizeCut);
}

// A flock that fails for one of these reasons says the file system does not lock.
bool ISV_bLockUnsupported(int s32Errno) {
    return s32Errno == ENOLCK || s32Errno == EOPNOTSUPP || s32Errno == ENOSYS ||
           s32Errno == EINVAL;
}

}  // namespace

ISV_FolderLock::~ISV_FolderLock() { Close(); }

bool ISV_FolderLock::bOpen(const std::string& strFolder, std::string* pstrError) {
    // Reopening first releases any folder and lock this object already holds.
    Close();
    s32DirFd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool bReadable = s32DirFd >= 0;
    // The O_PATH descriptor only serves fstat and the *at() calls; the branch at "!bReadable"
    // returns before any flock, so bHeld stays false.
    if (!bReadable && errno == EACCES) {
        // Write and search permission suffice to write files into it, not to lock it.
        s32DirFd = ::open(strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat stFolder;
    if (s32DirFd < 0 || ::fstat(s32DirFd, &stFolder) != 0) {
        *pstrError = strFolder + ": not a folder that can be opened (" + std::strerror(errno) + ")";
        Close();
        return false;
    }
    stDevice = stFolder.st_dev;
    stInode = stFolder.st_ino;
    // Open but unlocked: bLocked() stays false, so the caller removes no leftovers.
    if (!bReadable) {
        LOG(WARNING) << "ISV_FolderLock: " << strFolder
                     << " cannot be read, so it is not locked: exports into it are not serialised";
        return true;
    }
    // flock has no time-out: try without blocking, in steps that start short (an export
    // usually ends within a few hundred milliseconds) and grow to 50 ms.
    const auto tpEnd = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(g_s32ISV_FolderLockWaitMs);
    // Steps run 1, 2, 4, 8, 16, 32 ms and then 50 ms each, so after the first 63 ms the lock is
    // tried about every 50 ms.
    auto durStep = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(s32DirFd, LOCK_EX | LOCK_NB) == 0) {
            bHeld = true;
            return true;
        }
        // Saved at once, since the logging below may change errno.
        const int s32Errno = errno;
        // An interrupted call is retried at once, with no sleep and no deadline check.
        if (s32Errno == EINTR) {
            continue;
        }
        if (s32Errno != EWOULDBLOCK) {
            if (ISV_bLockUnsupported(s32Errno)) {
                LOG(WARNING) << "ISV_FolderLock: " << strFolder << " cannot be locked ("
                             << std::strerror(s32Errno)
                             << "): exports into it are not serialised";
                // Returns true with the descriptor open but bHeld false, the same outcome as an
                // unreadable folder.
                return true;
            }
            *pstrError = strFolder + ": cannot be locked (" + std::strerror(s32Errno) + ")";
            LOG(ERROR) << "ISV_FolderLock: " << *pstrError;
            Close();
            return false;
        }
        // Checked only after a failed try, so there is at least one try even with a wait of 0. The
        // last sleep can overrun tpEnd by up to one step.
        if (std::chrono::steady_clock::now() >= tpEnd) {
            *pstrError = strFolder + ": another export has held it for more than " +
                         std::to_string(g_s32ISV_FolderLockWaitMs) + " ms";
            LOG(ERROR) << "ISV_FolderLock: " << *pstrError;
            Close();
            return false;
        }
        std::this_thread::sleep_for(durStep);
        durStep = std::min(durStep * 2, std::chrono::milliseconds(50));
    }
}

void ISV_FolderLock::Close() {
    if (s32DirFd >= 0) {
        ::close(s32DirFd);  // releases the lock with the last descriptor of the folder
    }
    // Resetting to -1 makes Close safe to repeat; the destructor calls it again.
    s32DirFd = -1;
    bHeld = false;
}

std::string ISV_TempPattern(const std::string& strName) {
    // Example: "a.bin" gives ".a.bin.XXXXXX".
    return "." + ISV_CutName(strName, SV_TEMP_NAME_MAX_BYTES - kTempExtraBytes) + "." +
           std::string(kTempSuffixChars, 'X');
}

std::string ISV_MakeTempEntry(const std::string& strName, const std::function<bool(const std::string&)>& fnMake) {
    static std::mutex s_mutex;
    // One generator, seeded once and shared by all calls; s_mutex serialises the draws, because
    // the generator keeps state between draws.
    static std::mt19937_64 s_random{std::random_device{}()};
    std::uniform_int_distribution<size_t> stPick(0, sizeof(kTempChars) - 2);
    std::string strTemp = ISV_TempPattern(strName);
    // Index of the first 'X'; only the six characters from here on are redrawn on each try.
    const size_t sizeStart = strTemp.size() - kTempSuffixChars;
    for (int s32Try = 0; s32Try < 100; s32Try++) {
        {
            std::lock_guard<std::mutex> stLock(s_mutex);
            for (size_t i = sizeStart; i < strTemp.size(); i++) strTemp[i] = kTempChars[stPick(s_random)];
        }
        if (fnMake(strTemp)) return strTemp;
        // Any failure other than a name in use ends at once, with fnMake's errno left as it is.
        if (errno != EEXIST) return std::string();
    }
    errno = EEXIST;
    return std::string();
}

bool ISV_bIsTempOf(const std::string& strEntry, const std::string& strName) {
    const std::string strPattern = ISV_TempPattern(strName);
    // Rebuilding the pattern applies the same UTF-8 cut as ISV_MakeTempEntry, so a long target
    // still matches its own temporary names.
    if (strEntry.size() != strPattern.size()) {
        return false;
    }
    const size_t sizeFixed = strPattern.size() - kTempSuffixChars;
    if (strEntry.compare(0, sizeFixed, strPattern, 0, sizeFixed) != 0) {
        return false;
    }
    // Example: ".a.bin.Ab3xYz" matches "a.bin", and ".a.bin.Ab3x_z" does not.
    return std::all_of(strEntry.begin() + static_cast<std::ptrdiff_t>(sizeFixed), strEntry.end(),
                       ISV_bIsTempChar);
}

std::vector<std::string> ISV_FolderEntries(int s32DirFd) {
    std::vector<std::string> vecNames;
    // A descriptor of its own: readdir moves the offset of the one it reads.
    const int s32Fd = ::openat(s32DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s32Fd < 0) {
        return vecNames;
    }
    DIR* pstDir = ::fdopendir(s32Fd);
    // On success the stream owns s32Fd and closedir closes it; only on failure must it be closed
    // here.
    if (pstDir == nullptr) {
        ::close(s32Fd);
        return vecNames;
    }
    while (const struct dirent* pstEntry = ::readdir(pstDir)) {
        const std::string strName = pstEntry->d_name;
        if (strName != "." && strName != "..") {
            vecNames.push_back(strName);
        }
    }
    ::closedir(pstDir);
    return vecNames;
}

int ISV_RemoveLeftoverFiles(int s32DirFd, const std::vector<std::string>& vecEntries, const std::string& strTarget) {
    int s32Removed = 0;
    for (const std::string& strEntry : vecEntries) {
        struct stat stEntry;
        // Only a name that matches, a stat that succeeds without following a link, a regular file
        // and a successful unlink are counted; any failure skips the entry silently.
        if (ISV_bIsTempOf(strEntry, strTarget) &&
            ::fstatat(s32DirFd, strEntry.c_str(), &stEntry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(stEntry.st_mode) &&
            ::unlinkat(s32DirFd, strEntry.c_str(), 0) == 0) {
            s32Removed++;
        }
    }
    return s32Removed;
}
