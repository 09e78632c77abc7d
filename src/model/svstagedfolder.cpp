// A folder built under a temporary name and put in place with one rename.
#include "svstagedfolder.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "svfileread.h"
#include "svstagedfiles_internal.h"

namespace {

const char kAsideSuffix[] = ".old";

// strFolder + "/" + strName, without a second "/".
std::string ISV_Join(const std::string& strFolder, const std::string& strName) {
    return strFolder + (strFolder.empty() || strFolder.back() != '/' ? "/" : "") + strName;
}

// The folder strName in the folder open at s32DirFd, never through a link; -1 when it is
// missing or not a folder.
int ISV_OpenSubfolder(int s32DirFd, const std::string& strName) {
    return ::openat(s32DirFd, strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// True when strEntry is one of the files an export writes (vecFiles) or a temporary file of
// one of them.
bool ISV_bIsExportFile(const std::string& strEntry, const std::vector<std::string>& vecFiles) {
    return std::any_of(vecFiles.begin(), vecFiles.end(), [&](const std::string& strFile) {
        return strEntry == strFile || ISV_bIsTempOf(strEntry, strFile);
    });
}

// Clears away the folder strLeftover of the parent, whose final folder is strFinal: a
// temporary folder of an export (bOldSet false) or an old set that an export replaced (true).
// Entry by entry, never through a link and never into a folder:
// - another name of a file the final folder holds (a hard link made to carry it over): unlinked;
// - a temporary file of a file the export writes: removed;
// - a regular file the export writes: of an old set, moved into the final folder when that
//   has no entry of its name (the new set did not write it), else removed;
// - anything else, when the final folder has no entry of its name: moved into it (a foreign
//   entry of the old folder);
// - otherwise left, and the folder with it.
// The folder goes when it is empty.
void ISV_ClearLeftover(int s32ParentFd, const std::string& strLeftover, const std::string& strFinal,
                       const std::vector<std::string>& vecFiles, bool bOldSet) {
    const ISV_Fd stLeft(ISV_OpenSubfolder(s32ParentFd, strLeftover));
    if (stLeft.Get() < 0) {
        return;
    }
    const ISV_Fd stFinal(ISV_OpenSubfolder(s32ParentFd, strFinal));
    for (const std::string& strEntry : ISV_FolderEntries(stLeft.Get())) {
        struct stat stEntry;
        if (::fstatat(stLeft.Get(), strEntry.c_str(), &stEntry, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        struct stat stInFinal;
        const bool bInFinal =
            stFinal.Get() >= 0 &&
            ::fstatat(stFinal.Get(), strEntry.c_str(), &stInFinal, AT_SYMLINK_NOFOLLOW) == 0;
        if (bInFinal && !S_ISDIR(stEntry.st_mode) && stInFinal.st_dev == stEntry.st_dev &&
            stInFinal.st_ino == stEntry.st_ino) {
            ::unlinkat(stLeft.Get(), strEntry.c_str(), 0);
        } else if (S_ISREG(stEntry.st_mode) && ISV_bIsExportFile(strEntry, vecFiles)) {
            const bool bTemp = std::find(vecFiles.begin(), vecFiles.end(), strEntry) == vecFiles.end();
            if (bOldSet && !bTemp && stFinal.Get() >= 0 && !bInFinal) {
                ::renameat(stLeft.Get(), strEntry.c_str(), stFinal.Get(), strEntry.c_str());
            } else {
                ::unlinkat(stLeft.Get(), strEntry.c_str(), 0);
            }
        } else if (stFinal.Get() >= 0 && !bInFinal) {
            ::renameat(stLeft.Get(), strEntry.c_str(), stFinal.Get(), strEntry.c_str());
        }
    }
    if (stFinal.Get() >= 0) {
        ::fsync(stFinal.Get());
    }
    ::unlinkat(s32ParentFd, strLeftover.c_str(), AT_REMOVEDIR);  // fails while not empty
}

// A temporary name of strName that no entry of the folder has yet ("" when none is found or
// the folder cannot be looked into).
std::string ISV_FreeTempName(int s32DirFd, const std::string& strName) {
    return ISV_MakeTempEntry(strName, [s32DirFd](const std::string& strTemp) {
        struct stat stEntry;
        if (::fstatat(s32DirFd, strTemp.c_str(), &stEntry, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
        return errno == ENOENT;
    });
}

}  // namespace

ISV_StagedFolder::~ISV_StagedFolder() { RemoveBuild(); }

bool ISV_StagedFolder::bBegin(const std::string& strParent, const std::string& strName,
                              const FilesOf& fnFilesOf) {
    RemoveBuild();
    fnRule = fnFilesOf;
    std::vector<std::string> vecFiles;
    if (strName.empty() || strName == "." || strName == ".." ||
        strName.find('/') != std::string::npos || !fnRule || !fnRule(strName, &vecFiles)) {
        LOG(ERROR) << "ISV_StagedFolder: \"" << strName << "\" is not an export folder's name";
        return false;
    }
    std::string strError;
    if (!stParent.bOpen(strParent, &strError)) {
        LOG(ERROR) << "ISV_StagedFolder: " << strError;
        return false;
    }
    const int s32ParentFd = stParent.s32Fd();
    if (stParent.bLocked()) {
        // Folders moved aside first: one whose final folder is missing is put back, so that
        // the builds below are cleared against the folder it restores.
        const std::vector<std::string> vecEntries = ISV_FolderEntries(s32ParentFd);
        for (int s32Pass = 0; s32Pass < 2; s32Pass++) {
            for (const std::string& strEntry : vecEntries) {
                if (strEntry.size() <= 8 || strEntry[0] != '.') {
                    continue;
                }
                std::string strOf = strEntry.substr(1, strEntry.size() - 8);
                const size_t sizeSuffix = sizeof(kAsideSuffix) - 1;
                const bool bAside = strOf.size() > sizeSuffix &&
                                    strOf.compare(strOf.size() - sizeSuffix, sizeSuffix, kAsideSuffix) == 0;
                if (bAside != (s32Pass == 0) || !ISV_bIsTempOf(strEntry, strOf)) {
                    continue;
                }
                if (bAside) {
                    strOf.resize(strOf.size() - sizeSuffix);
                }
                std::vector<std::string> vecLeftFiles;
                struct stat stEntry;
                if (!fnRule(strOf, &vecLeftFiles) ||
                    ::fstatat(s32ParentFd, strEntry.c_str(), &stEntry, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISDIR(stEntry.st_mode)) {
                    continue;
                }
                struct stat stFinal;
                if (bAside && ::fstatat(s32ParentFd, strOf.c_str(), &stFinal, AT_SYMLINK_NOFOLLOW) != 0 &&
                    errno == ENOENT) {
                    ::renameat(s32ParentFd, strEntry.c_str(), s32ParentFd, strOf.c_str());
                    continue;
                }
                ISV_ClearLeftover(s32ParentFd, strEntry, strOf, vecLeftFiles, bAside);
            }
        }
    }
    // 0777 less the umask, as any new folder.
    strBuildName = ISV_MakeTempEntry(strName, [s32ParentFd](const std::string& strTemp) {
        return ::mkdirat(s32ParentFd, strTemp.c_str(), 0777) == 0;
    });
    if (strBuildName.empty()) {
        LOG(ERROR) << "ISV_StagedFolder: no folder can be made in " << strParent << " ("
                   << std::strerror(errno) << ")";
        stParent.Close();
        return false;
    }
    strParentPath = strParent;
    strFinal = strName;
    strBuild = ISV_Join(strParent, strBuildName);
    return true;
}

void ISV_StagedFolder::SeedFromFinal(const std::string& strFile, size_t sizeMax) {
    if (strBuildName.empty()) {
        return;
    }
    const ISV_Fd stFinal(ISV_OpenSubfolder(stParent.s32Fd(), strFinal));
    struct stat stFile;
    if (stFinal.Get() < 0 ||
        ::fstatat(stFinal.Get(), strFile.c_str(), &stFile, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(stFile.st_mode)) {
        return;
    }
    std::string strData;
    const std::string strSource = ISV_Join(ISV_Join(strParentPath, strFinal), strFile);
    if (ISV_ReadRegularFile(strSource.c_str(), sizeMax, &strData) != SV_FILE_READ_E::Ok) {
        return;
    }
    const ISV_Fd stBuild(ISV_OpenSubfolder(stParent.s32Fd(), strBuildName));
    const int s32Fd = stBuild.Get() < 0 ? -1
                                        : ::openat(stBuild.Get(), strFile.c_str(),
                                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (s32Fd < 0) {
        return;
    }
    const bool bOk = ::fchmod(s32Fd, stFile.st_mode & 07777) == 0 &&
                     ISV_bWriteAll(s32Fd, strData.data(), strData.size());
    ::close(s32Fd);
    if (!bOk) {
        ::unlinkat(stBuild.Get(), strFile.c_str(), 0);
    }
}

bool ISV_StagedFolder::bCommit() {
    if (strBuildName.empty()) {
        return false;
    }
    const int s32ParentFd = stParent.s32Fd();
    const ISV_Fd stBuild(ISV_OpenSubfolder(s32ParentFd, strBuildName));
    if (stBuild.Get() < 0 || ::fsync(stBuild.Get()) != 0) {
        LOG(ERROR) << "ISV_StagedFolder: " << strBuild << " cannot be flushed to the disk";
        RemoveBuild();
        return false;
    }
    std::vector<std::string> vecFiles;
    fnRule(strFinal, &vecFiles);
    const std::string strFinalPath = ISV_Join(strParentPath, strFinal);
    bool bOk = false;
    struct stat stOld;
    if (::fstatat(s32ParentFd, strFinal.c_str(), &stOld, AT_SYMLINK_NOFOLLOW) != 0) {
        bOk = errno == ENOENT &&
              ::renameat(s32ParentFd, strBuildName.c_str(), s32ParentFd, strFinal.c_str()) == 0;
        if (!bOk) {
            LOG(ERROR) << "ISV_StagedFolder: " << strFinalPath << " cannot be made ("
                       << std::strerror(errno) << ")";
        }
    } else if (!S_ISDIR(stOld.st_mode)) {
        LOG(ERROR) << "ISV_StagedFolder: " << strFinalPath << " is not a folder";
    } else {
        // An export within the same second: the new set takes the old folder's and files'
        // permission bits and carries the old folder's other entries along (as hard links,
        // so the old set stays whole until the swap; what cannot be linked moves after it).
        const ISV_Fd stOldFd(ISV_OpenSubfolder(s32ParentFd, strFinal));
        std::string strInTheWay;
        for (const std::string& strEntry : ISV_FolderEntries(stBuild.Get())) {
            struct stat stOldFile;
            if (stOldFd.Get() >= 0 &&
                ::fstatat(stOldFd.Get(), strEntry.c_str(), &stOldFile, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISREG(stOldFile.st_mode)) {
                    strInTheWay = strEntry;
                    break;
                }
                ::fchmodat(stBuild.Get(), strEntry.c_str(), stOldFile.st_mode & 07777, 0);
            }
        }
        if (!strInTheWay.empty()) {
            // As a staged file refuses a target that is not a regular file: replacing it
            // would hide what it is (a folder, a link) in the old folder.
            LOG(ERROR) << "ISV_StagedFolder: " << strFinalPath << "/" << strInTheWay
                       << ": not a regular file";
            RemoveBuild();
            return false;
        }
        ::fchmod(stBuild.Get(), stOld.st_mode & 07777);
        for (const std::string& strEntry : ISV_FolderEntries(stOldFd.Get())) {
            struct stat stEntry;
            if ((strEntry[0] == '.' && ISV_bIsExportFile(strEntry, vecFiles)) ||
                ::fstatat(stBuild.Get(), strEntry.c_str(), &stEntry, AT_SYMLINK_NOFOLLOW) == 0) {
                continue;  // a temporary file of the old set, or replaced by the new one
            }
            ::linkat(stOldFd.Get(), strEntry.c_str(), stBuild.Get(), strEntry.c_str(), 0);
        }
        ::fsync(stBuild.Get());
        std::string strCleared;
        if (!g_bISV_StagedFolderWithoutExchange &&
            ::renameat2(s32ParentFd, strBuildName.c_str(), s32ParentFd, strFinal.c_str(),
                        RENAME_EXCHANGE) == 0) {
            bOk = true;
            strCleared = strBuildName;
            if (g_pfnISV_StagedStep != nullptr) {
                g_pfnISV_StagedStep("swapped", strFinal.c_str());
            }
        } else if (g_bISV_StagedFolderWithoutExchange || errno == EINVAL || errno == ENOSYS ||
                   errno == EOPNOTSUPP) {
            const std::string strAside = ISV_FreeTempName(s32ParentFd, strFinal + kAsideSuffix);
            if (::renameat(s32ParentFd, strFinal.c_str(), s32ParentFd, strAside.c_str()) == 0) {
                if (g_pfnISV_StagedStep != nullptr) {
                    g_pfnISV_StagedStep("aside", strFinal.c_str());
                }
                bOk = ::renameat(s32ParentFd, strBuildName.c_str(), s32ParentFd, strFinal.c_str()) == 0;
                if (!bOk) {
                    ::renameat(s32ParentFd, strAside.c_str(), s32ParentFd, strFinal.c_str());
                }
            }
            strCleared = strAside;
        }
        if (bOk) {
            ISV_ClearLeftover(s32ParentFd, strCleared, strFinal, vecFiles, true);
        } else {
            LOG(ERROR) << "ISV_StagedFolder: " << strFinalPath << " cannot be replaced ("
                       << std::strerror(errno) << ")";
        }
    }
    if (!bOk) {
        RemoveBuild();
        return false;
    }
    ::fsync(s32ParentFd);
    strBuildName.clear();
    stParent.Close();
    return true;
}

void ISV_StagedFolder::RemoveBuild() {
    if (!strBuildName.empty()) {
        std::vector<std::string> vecFiles;
        fnRule(strFinal, &vecFiles);
        // Cleared against the final folder: the links that carried its entries go, nothing
        // of the build moves into it.
        ISV_ClearLeftover(stParent.s32Fd(), strBuildName, strFinal, vecFiles, false);
        strBuildName.clear();
    }
    stParent.Close();
}
