// A folder of files that appears whole or not at all: built complete under a temporary name
// beside its final place, then put in place with one rename. The main window's export makes
// its time-stamped folder this way, so that a kill at any moment leaves either the old set
// of files or the new one, and two exports at once end with one export's whole set.
//
// The parent folder (the one the operator picked) is locked (svfolderlock.h) from bBegin to
// the commit or the end of the object, so exports into it never interleave. While it is
// locked, bBegin first clears away what killed exports left in it: their temporary folders
// "." + name + ".XXXXXX" and, without RENAME_EXCHANGE, ".<name>.old.XXXXXX" (see below), for
// every name the caller's rule calls an export folder. Of such a folder only the files the
// rule says an export writes and their temporary files are removed, and only when they are
// regular files; anything else is moved into the final folder when that has no entry of its
// name, and otherwise left, with the folder. Nothing is followed through a link, and no folder
// but such a temporary one is entered.
//
// Putting the folder in place (bCommit):
// - no folder of the final name yet: one rename;
// - a folder of that name (an export within the same second): renameat2 with
//   RENAME_EXCHANGE swaps the two at once; the old folder, now under the temporary name, is
//   then cleared away as above, its foreign entries moving into the new one. The new folder
//   takes the old one's permission bits, and each new file those of the old file it
//   replaces;
// - where the file system has no RENAME_EXCHANGE (FAT, exFAT on a USB stick), the old folder
//   is first renamed aside to ".<name>.old.XXXXXX" and the new one renamed in after it. A kill
//   between the two leaves no folder of the final name; the next export into the parent
//   folder renames the old one back.
// A new folder gets the permission bits of any newly made folder (0777 less the umask).
// Nothing here throws. No Qt, no OpenCV.
#ifndef SV_MODEL_SVSTAGEDFOLDER_H
#define SV_MODEL_SVSTAGEDFOLDER_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "svfolderlock.h"

class ISV_StagedFolder {
public:
    // The caller's rule: true when strFolderName is the name of a folder it makes, with the
    // names of the files it writes into such a folder in *pvecFiles.
    using FilesOf =
        std::function<bool(const std::string& strFolderName, std::vector<std::string>* pvecFiles)>;

    ISV_StagedFolder() = default;
    ~ISV_StagedFolder();
    ISV_StagedFolder(const ISV_StagedFolder&) = delete;
    ISV_StagedFolder& operator=(const ISV_StagedFolder&) = delete;

    // Locks strParent, clears away the leftovers in it and makes the folder to build in
    // (strBuildPath). strName must be a name fnFilesOf calls an export folder. False, with
    // an ERROR line, when strParent does not open, stays locked by another export, or takes
    // no new folder.
    bool bBegin(const std::string& strParent, const std::string& strName, const FilesOf& fnFilesOf);

    // Path of the folder to build in: strParent + "/" + its temporary name.
    const std::string& strBuildPath() const { return strBuild; }

    // Copies the regular file strFile of the final folder, when there is one holding it and
    // it has at most sizeMax bytes, into the folder to build in, so that a save that updates
    // the file finds it.
    void SeedFromFinal(const std::string& strFile, size_t sizeMax);

    // Puts the built folder in place of the final one (see above), flushes the parent and
    // releases its lock. False, with an ERROR line, when it cannot be put in place; the old
    // folder then stays as it was and the built one is removed.
    bool bCommit();

private:
    void RemoveBuild();

    ISV_FolderLock stParent;
    std::string strParentPath;
    std::string strFinal;      // the final name in the parent
    std::string strBuildName;  // the temporary name in the parent
    std::string strBuild;      // strParentPath + "/" + strBuildName
    FilesOf fnRule;
};

#endif  // SV_MODEL_SVSTAGEDFOLDER_H
