// Files written beside their targets and put in place only when complete.
#include "svstagedfiles.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace {

// Most symbolic links followed from a path to its target: Linux's own bound for resolving a
// path (MAXSYMLINKS, 40), so any chain the system can open is followed and a loop ends.
constexpr int kMaxLinkHops = 40;

bool ISV_bWriteAll(int s32Fd, const char* ps8Data, size_t sizeData) {
    size_t sizeDone = 0;
    while (sizeDone < sizeData) {
        const ssize_t sizeOnce = ::write(s32Fd, ps8Data + sizeDone, sizeData - sizeDone);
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

// Folder part of a path including its last "/", or "" for a bare name.
std::string ISV_FolderOf(const std::string& strPath) {
    const size_t sizeSlash = strPath.rfind('/');
    return sizeSlash == std::string::npos ? std::string() : strPath.substr(0, sizeSlash + 1);
}

// The file a write to strPath replaces: strPath itself, or the file its chain of symbolic
// links ends at, which need not exist (a link target that is relative is taken from the
// folder of its link, as the system does). *pstTarget is the target's status when it
// exists; *pbExists tells which. False for a chain that loops or runs too long, or a link
// that cannot be read.
bool ISV_bResolveTarget(const std::string& strPath, std::string* pstrTarget, struct stat* pstTarget,
                        bool* pbExists) {
    std::string strCurrent = strPath;
    for (int s32Hops = 0; s32Hops <= kMaxLinkHops; s32Hops++) {
        if (::lstat(strCurrent.c_str(), pstTarget) != 0) {
            // Missing (or unreachable): the file to create; the folder is checked when the
            // temporary file is made.
            *pstrTarget = strCurrent;
            *pbExists = false;
            return true;
        }
        if (!S_ISLNK(pstTarget->st_mode)) {
            *pstrTarget = strCurrent;
            *pbExists = true;
            return true;
        }
        char ps8Link[PATH_MAX];
        const ssize_t sizeLink = ::readlink(strCurrent.c_str(), ps8Link, sizeof(ps8Link));
        if (sizeLink <= 0 || static_cast<size_t>(sizeLink) >= sizeof(ps8Link)) {
            return false;
        }
        const std::string strLink(ps8Link, static_cast<size_t>(sizeLink));
        strCurrent = strLink[0] == '/' ? strLink : ISV_FolderOf(strCurrent) + strLink;
    }
    return false;
}

// Flushes a folder's entries to the disk; a failure does not undo what was renamed.
void ISV_SyncFolder(const std::string& strFolder) {
    const int s32DirFd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY);
    if (s32DirFd >= 0) {
        ::fsync(s32DirFd);
        ::close(s32DirFd);
    }
}

}  // namespace

ISV_StagedFiles::~ISV_StagedFiles() { Discard(); }

bool ISV_StagedFiles::bStage(const char* ps8Path, const void* pvData, size_t sizeData) {
    const std::string strPath = ps8Path == nullptr ? std::string() : std::string(ps8Path);
    if (strPath.empty() || strPath.back() == '/') {
        return false;
    }
    std::string strTarget;
    struct stat stTarget;
    bool bExists = false;
    if (!ISV_bResolveTarget(strPath, &strTarget, &stTarget, &bExists)) {
        return false;
    }
    mode_t modeFile = ISV_NewFileMode();
    if (bExists) {
        if (!S_ISREG(stTarget.st_mode)) {
            return false;
        }
        modeFile = stTarget.st_mode & 07777;
    }
    const std::string strFolder = ISV_FolderOf(strTarget);
    const std::string strBase = strTarget.substr(strFolder.size());
    std::string strTemp =
        (strFolder.empty() ? std::string("./") : strFolder) + "." + strBase + ".XXXXXX";
    vecEntries.reserve(vecEntries.size() + 1);  // the entry below cannot fail to be kept
    const int s32Fd = ::mkstemp(&strTemp[0]);
    if (s32Fd < 0) {
        return false;
    }
    bool bOk = ::fchmod(s32Fd, modeFile) == 0 &&
               ISV_bWriteAll(s32Fd, static_cast<const char*>(pvData), sizeData) &&
               ::fsync(s32Fd) == 0;
    bOk = (::close(s32Fd) == 0) && bOk;
    if (!bOk) {
        ::unlink(strTemp.c_str());
        return false;
    }
    vecEntries.push_back({strTemp, strTarget});
    return true;
}

bool ISV_StagedFiles::bCommit() {
    std::set<std::string> setFolders;
    bool bOk = true;
    size_t sizeDone = 0;
    for (; sizeDone < vecEntries.size(); sizeDone++) {
        const Entry& stEntry = vecEntries[sizeDone];
        if (::rename(stEntry.strTemp.c_str(), stEntry.strTarget.c_str()) != 0) {
            bOk = false;
            break;
        }
        const std::string strFolder = ISV_FolderOf(stEntry.strTarget);
        setFolders.insert(strFolder.empty() ? std::string(".") : strFolder);
    }
    vecEntries.erase(vecEntries.begin(),
                     vecEntries.begin() + static_cast<std::ptrdiff_t>(sizeDone));
    Discard();
    for (const std::string& strFolder : setFolders) {
        ISV_SyncFolder(strFolder);
    }
    return bOk;
}

void ISV_StagedFiles::Discard() {
    for (const Entry& stEntry : vecEntries) {
        ::unlink(stEntry.strTemp.c_str());
    }
    vecEntries.clear();
}

bool ISV_bReplaceFile(const char* ps8Path, const void* pvData, size_t sizeData) {
    ISV_StagedFiles stFiles;
    return stFiles.bStage(ps8Path, pvData, sizeData) && stFiles.bCommit();
}
