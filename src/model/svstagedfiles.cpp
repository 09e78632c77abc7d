// Files written beside their targets and put in place only when complete.
#include "svstagedfiles.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "svfolderlock.h"
#include "svstagedfiles_internal.h"

namespace {

// Most symbolic links followed from a path to its target: Linux's own bound for resolving a
// path (MAXSYMLINKS, 40), so any chain the system can open is followed and a loop ends.
constexpr int kMaxLinkHops = 40;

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

// Creates a new file with a temporary name of strTarget in the folder; its name goes to
// *pstrTemp. -1 when no name could be had (the folder is missing, takes no new file).
int ISV_CreateTempFile(int s32DirFd, const std::string& strTarget, std::string* pstrTemp) {
    int s32Fd = -1;
    *pstrTemp = ISV_MakeTempEntry(strTarget, [&](const std::string& strName) {
        s32Fd = ::openat(s32DirFd, strName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        return s32Fd >= 0;
    });
    return s32Fd;
}

}  // namespace

// A folder the save writes into, open and locked until the commit or the discard, with its
// entries as they were when it was locked: no other save adds any while the lock is held, so
// the leftovers of killed saves are found in that one listing, and the save's own temporary
// files are never among them.
struct ISV_StagedFiles::Folder {
    std::string strPath;
    ISV_FolderLock stLock;
    std::vector<std::string> vecListed;
};

ISV_StagedFiles::ISV_StagedFiles() = default;

ISV_StagedFiles::~ISV_StagedFiles() { Discard(); }

size_t ISV_StagedFiles::FolderIndex(const std::string& strFolder, bool* pbOk) {
    *pbOk = false;
    // A folder of the save already open: the same lock again would wait for itself.
    auto find = [&](dev_t stDevice, ino_t stInode) {
        for (size_t i = 0; i < vecFolders.size(); i++) {
            const ISV_FolderLock& stLock = vecFolders[i]->stLock;
            if (stLock.Device() == stDevice && stLock.Inode() == stInode) {
                *pbOk = true;
                return i;
            }
        }
        return vecFolders.size();
    };
    struct stat stFolder;
    if (::stat(strFolder.c_str(), &stFolder) == 0) {
        const size_t sizeFound = find(stFolder.st_dev, stFolder.st_ino);
        if (*pbOk) return sizeFound;
    }
    std::unique_ptr<Folder> pstFolder(new Folder);
    pstFolder->strPath = strFolder;
    std::string strError;
    if (!pstFolder->stLock.bOpen(strFolder, &strError)) {
        strLastError = strError;
        return 0;
    }
    // The folder opened may differ from the one looked at (a rename in between): the
    // descriptor's identity counts.
    const size_t sizeFound = find(pstFolder->stLock.Device(), pstFolder->stLock.Inode());
    if (*pbOk) return sizeFound;
    if (pstFolder->stLock.bLocked()) pstFolder->vecListed = ISV_FolderEntries(pstFolder->stLock.s32Fd());
    vecFolders.push_back(std::move(pstFolder));
    *pbOk = true;
    return vecFolders.size() - 1;
}

bool ISV_StagedFiles::bStage(const char* ps8Path, const void* pvData, size_t sizeData) {
    strLastError.clear();
    const std::string strPath = ps8Path == nullptr ? std::string() : std::string(ps8Path);
    if (strPath.empty() || strPath.back() == '/') {
        strLastError = "\"" + strPath + "\": names no file";
        return false;
    }
    std::string strTarget;
    struct stat stTarget;
    bool bExists = false;
    if (!ISV_bResolveTarget(strPath, &strTarget, &stTarget, &bExists)) {
        strLastError = strPath + ": its symbolic links loop or cannot be read";
        return false;
    }
    mode_t modeFile = ISV_NewFileMode();
    if (bExists) {
        if (!S_ISREG(stTarget.st_mode)) {
            strLastError = strTarget + ": not a regular file";
            return false;
        }
        modeFile = stTarget.st_mode & 07777;
    }
    const std::string strFolder = ISV_FolderOf(strTarget);
    const std::string strBase = strTarget.substr(strFolder.size());
    if (strBase == "." || strBase == "..") {
        strLastError = strTarget + ": names a folder";
        return false;
    }
    // The folder as written, without the "/" that ends it (but for the root).
    std::string strFolderPath = strFolder.empty() ? std::string(".") : strFolder;
    while (strFolderPath.size() > 1 && strFolderPath.back() == '/') {
        strFolderPath.pop_back();
    }
    bool bFolderOk = false;
    const size_t sizeFolder = FolderIndex(strFolderPath, &bFolderOk);
    if (!bFolderOk) {
        return false;
    }
    Folder& stFolder = *vecFolders[sizeFolder];
    const int s32DirFd = stFolder.stLock.s32Fd();
    for (const Entry& stEntry : vecEntries) {
        const bool bSameName = stEntry.sizeFolder == sizeFolder && stEntry.strTarget == strBase;
        const bool bSameFile = bExists && stEntry.bExists && stEntry.stDevice == stTarget.st_dev &&
                               stEntry.stInode == stTarget.st_ino;
        if (bSameName || bSameFile) {
            strLastError = strTarget + ": the same file as " + stEntry.strPath +
                           ", staged before in this save";
            return false;
        }
    }
    ISV_RemoveLeftoverFiles(s32DirFd, stFolder.vecListed, strBase);  // none listed without the lock
    vecEntries.reserve(vecEntries.size() + 1);  // the entry below cannot fail to be kept
    std::string strTemp;
    const int s32Fd = ISV_CreateTempFile(s32DirFd, strBase, &strTemp);
    if (s32Fd < 0) {
        strLastError = strTarget + ": no new file can be made beside it (" +
                       std::strerror(errno) + ")";
        return false;
    }
    bool bOk = ::fchmod(s32Fd, modeFile) == 0 &&
               ISV_bWriteAll(s32Fd, static_cast<const char*>(pvData), sizeData) &&
               ::fsync(s32Fd) == 0;
    const int s32WriteErrno = errno;
    bOk = (::close(s32Fd) == 0) && bOk;
    if (!bOk) {
        ::unlinkat(s32DirFd, strTemp.c_str(), 0);
        strLastError = strTarget + ": cannot be written in full (" + std::strerror(s32WriteErrno) + ")";
        return false;
    }
    vecEntries.push_back({sizeFolder, strTemp, strBase, strTarget, bExists,
                          bExists ? stTarget.st_dev : 0, bExists ? stTarget.st_ino : 0});
    return true;
}

bool ISV_StagedFiles::bCommit() {
    strLastError.clear();
    bool bOk = true;
    size_t sizeDone = 0;
    for (; sizeDone < vecEntries.size(); sizeDone++) {
        const Entry& stEntry = vecEntries[sizeDone];
        const int s32DirFd = vecFolders[stEntry.sizeFolder]->stLock.s32Fd();
        if (::renameat(s32DirFd, stEntry.strTemp.c_str(), s32DirFd, stEntry.strTarget.c_str()) != 0) {
            strLastError = stEntry.strPath + ": cannot be replaced (" + std::strerror(errno) + ")";
            bOk = false;
            break;
        }
        if (g_pfnISV_StagedStep != nullptr && sizeDone + 1 < vecEntries.size()) {
            g_pfnISV_StagedStep("renamed", stEntry.strTarget.c_str());
        }
    }
    vecEntries.erase(vecEntries.begin(),
                     vecEntries.begin() + static_cast<std::ptrdiff_t>(sizeDone));
    for (const std::unique_ptr<Folder>& pstFolder : vecFolders) {
        // Flushes the folder's entries; a failure does not undo what was renamed.
        ::fsync(pstFolder->stLock.s32Fd());
    }
    Discard();
    return bOk;
}

void ISV_StagedFiles::Discard() {
    for (const Entry& stEntry : vecEntries) {
        ::unlinkat(vecFolders[stEntry.sizeFolder]->stLock.s32Fd(), stEntry.strTemp.c_str(), 0);
    }
    vecEntries.clear();
    vecFolders.clear();  // closes the folders, which releases their locks
}

bool ISV_bReplaceFile(const char* ps8Path, const void* pvData, size_t sizeData) {
    ISV_StagedFiles stFiles;
    return stFiles.bStage(ps8Path, pvData, sizeData) && stFiles.bCommit();
}
