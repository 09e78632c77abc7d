// Files written beside their targets and put in place only when complete: the parameter
// files and the exported camera images go through this one mechanism.
//
// A staged file is written in full to a temporary file in the folder of its target
// (svfolderlock.h names it) and flushed to the disk; committing renames every staged file
// over its target, so a target is either the old file or the complete new one, never a part.
// Staging every file of a save before committing any checks everything that can be checked
// before anything is replaced: the folder exists and takes new files, every target is a
// regular file or absent, no two staged files are one target, and every file fits on the
// disk. A target reached through symbolic links is the file the chain of links ends at,
// existing or not, so every link stays a link. A replaced file keeps its permission bits; a
// new file gets those of any newly created file (0666 less the umask).
//
// One target, however spelt: two paths are the same target when their folders are one
// folder (device and inode, so "./", "//", "..", a linked folder all count) and their
// names are equal, or when both targets exist and are one file (device and inode: hard
// links). Names are compared byte for byte: on a file system that ignores case (FAT) two
// spellings of a new name that differ only in case are not caught.
//
// Folders: each folder a save writes into is locked (svfolderlock.h) from its first staged
// file until the commit or the discard, so two saves never interleave their files; while
// it is locked, staging a target first removes the temporary files that killed saves left
// for that target (by their name pattern, regular files only).
//
// A kill (or a power cut) between the renames of a commit leaves the files renamed before it
// new and the others old, each complete, with the temporary files of the others beside them
// until the next save to the same targets removes them. A set that must appear whole is
// built in a folder of its own (svstagedfolder.h).
// Nothing here throws. No Qt, no OpenCV.
#ifndef SV_MODEL_SVSTAGEDFILES_H
#define SV_MODEL_SVSTAGEDFILES_H

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ISV_FolderLock;

// Files staged for one save; those not committed are removed when it goes.
class ISV_StagedFiles {
public:
    ISV_StagedFiles();
    ~ISV_StagedFiles();
    ISV_StagedFiles(const ISV_StagedFiles&) = delete;
    ISV_StagedFiles& operator=(const ISV_StagedFiles&) = delete;

    // Writes sizeData bytes at pvData to a temporary file beside the target of ps8Path and
    // flushes it to the disk. False, leaving nothing behind and the reason in strError(),
    // when ps8Path names no file (null, empty, ending in "/"), its links loop or chain longer
    // than the system follows, the target exists and is not a regular file, it is the
    // target of a file staged before, the folder is missing, takes no new file or stays
    // locked by another save, or the write fails (a full disk).
    bool bStage(const char* ps8Path, const void* pvData, size_t sizeData);

    // Renames every staged file over its target, in the order staged, flushes the folders and
    // releases their locks. False at the first rename that fails: the files renamed before it
    // stay replaced, the others are removed with their temporary files.
    bool bCommit();

    // Removes every staged file that is not committed yet and releases the locks.
    void Discard();

    // Why the last bStage or bCommit failed ("<target>: <reason>"); empty after a success.
    const std::string& strError() const { return strLastError; }

private:
    struct Folder;
    struct Entry {
        size_t sizeFolder;      // index into vecFolders
        std::string strTemp;    // the temporary file's name in the folder
        std::string strTarget;  // the name of the file it replaces
        std::string strPath;    // the target as resolved, for messages
        bool bExists;           // the target existed when staged
        dev_t stDevice;         // its identity then
        ino_t stInode;
    };
    size_t FolderIndex(const std::string& strFolder, bool* pbOk);

    std::vector<std::unique_ptr<Folder>> vecFolders;
    std::vector<Entry> vecEntries;
    std::string strLastError;
};

// Writes sizeData bytes at pvData to ps8Path as one staged file, committed at once. False
// when any step fails; an existing file at ps8Path is then untouched.
bool ISV_bReplaceFile(const char* ps8Path, const void* pvData, size_t sizeData);

#endif  // SV_MODEL_SVSTAGEDFILES_H
