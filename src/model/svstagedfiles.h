// Files written beside their targets and put in place only when complete: the parameter
// files and the exported camera images go through this one mechanism.
//
// A staged file is written in full to a temporary file in the folder of its target and
// flushed to the disk; committing renames every staged file over its target, so a target is
// either the old file or the complete new one, never a part. Staging every file of a save
// before committing any checks everything that can be checked before anything is replaced:
// the folder exists and takes new files, every target is a regular file or absent, and every
// file fits on the disk. A target reached through symbolic links is the file the chain of
// links ends at, existing or not, so every link stays a link. A replaced file keeps its
// permission bits; a new file gets those of any newly created file (0666 less the umask).
// Nothing here throws. No Qt, no OpenCV.
#ifndef SV_MODEL_SVSTAGEDFILES_H
#define SV_MODEL_SVSTAGEDFILES_H

#include <cstddef>
#include <string>
#include <vector>

// Files staged for one save; those not committed are removed when it goes.
class ISV_StagedFiles {
public:
    ISV_StagedFiles() = default;
    ~ISV_StagedFiles();
    ISV_StagedFiles(const ISV_StagedFiles&) = delete;
    ISV_StagedFiles& operator=(const ISV_StagedFiles&) = delete;

    // Writes sizeData bytes at pvData to a temporary file beside the target of ps8Path and
    // flushes it to the disk. False, leaving nothing behind, when ps8Path names no file (null,
    // empty, ending in "/"), its links loop or chain longer than the system follows, the
    // target exists and is not a regular file, the folder is missing or takes no new file,
    // or the write fails (a full disk).
    bool bStage(const char* ps8Path, const void* pvData, size_t sizeData);

    // Renames every staged file over its target, in the order staged, and flushes the
    // folders. False at the first rename that fails: the files renamed before it stay
    // replaced, the others are removed with their temporary files.
    bool bCommit();

    // Removes every staged file that is not committed yet.
    void Discard();

private:
    struct Entry {
        std::string strTemp;    // the temporary file
        std::string strTarget;  // the file it replaces
    };
    std::vector<Entry> vecEntries;
};

// Writes sizeData bytes at pvData to ps8Path as one staged file, committed at once. False
// when any step fails; an existing file at ps8Path is then untouched.
bool ISV_bReplaceFile(const char* ps8Path, const void* pvData, size_t sizeData);

#endif  // SV_MODEL_SVSTAGEDFILES_H
