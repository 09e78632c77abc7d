// Folders that exports write into: the advisory lock that keeps two exports (two processes
// of the tool) from writing one folder at once, and the names of the temporary files and
// folders an export stages beside its targets, by which a later export recognises the
// leftovers of one that was killed.
//
// Lock: flock(2), exclusive, on the folder itself (opened read-only), held from the first
// file an export stages in it to its commit. A second export waits for it at most
// SV_FOLDER_LOCK_WAIT_MS and then fails with an ERROR line. Where the file system takes no
// flock (some network and FUSE file systems) or the folder cannot be opened for reading
// (write and search permission only), the export goes on without the lock after a WARNING
// line; it then removes no leftovers, since it cannot know that no other export is writing
// them.
//
// Temporary names: the file or folder staged for a target named N is "." + N + "." and six
// letters or digits (as mkstemp makes them). N is cut, at a UTF-8 character boundary, so that
// the whole name fits in SV_TEMP_NAME_MAX_BYTES: a target whose name the system takes always
// has a temporary name the system takes.
// Also here: the folder listing that the staged files and folders share (their descriptor
// holder and full write are svfileread.h's). No Qt, no OpenCV.
#ifndef SV_MODEL_SVFOLDERLOCK_H
#define SV_MODEL_SVFOLDERLOCK_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "svfileread.h"

// Longest wait for another export's lock on a folder, in milliseconds. An export holds the
// lock while it encodes and writes the parameter file and six camera images, each flushed to
// the disk: a fraction of a second on a local disk, a few seconds for the largest images on a
// slow USB stick. Twenty seconds wait out such an export with another one queued before it,
// and still end a wait for one that hangs (a stalled network share) before the operator gives
// the tool up for dead. Figures: bench/export_bench; docs/measurements.md, "The export
// folder".
#define SV_FOLDER_LOCK_WAIT_MS 20000

// Longest name a temporary file or folder gets, in bytes: the name limit of Linux's own file
// systems (ext4, xfs, btrfs, tmpfs: 255 bytes); FAT, exFAT and NTFS take 255 UTF-16 units,
// which 255 bytes never exceed.
#define SV_TEMP_NAME_MAX_BYTES 255

// An open folder, locked by this object (or not lockable, see above) until it goes.
class ISV_FolderLock {
public:
    ISV_FolderLock() = default;
    ~ISV_FolderLock();
    ISV_FolderLock(const ISV_FolderLock&) = delete;
    ISV_FolderLock& operator=(const ISV_FolderLock&) = delete;

    // Opens the folder and takes its lock, waiting for another export's at most
    // SV_FOLDER_LOCK_WAIT_MS. True when the folder is open (locked, or not lockable); false
    // with the reason in *pstrError when it does not open as a folder, or the wait runs out
    // (that one also logged at ERROR).
    bool bOpen(const std::string& strFolder, std::string* pstrError);

    // Releases the lock and closes the folder.
    void Close();

    // The open folder, for the *at() calls; -1 while closed.
    int s32Fd() const { return s32DirFd; }
    // True while the lock is held: only then may leftovers be removed.
    bool bLocked() const { return bHeld; }
    // The folder's identity (device and inode), valid while open.
    dev_t Device() const { return stDevice; }
    ino_t Inode() const { return stInode; }

private:
    int s32DirFd = -1;
    bool bHeld = false;
    dev_t stDevice = 0;
    ino_t stInode = 0;
};

// The temporary-name pattern of a target named strName: "." + strName (cut as above) + ".XXXXXX".
std::string ISV_TempPattern(const std::string& strName);

// Makes an entry under a fresh temporary name of strName, as mkstemp does: fnMake makes the
// entry of the name it is given and returns true, or returns false with errno set; a name in
// use (EEXIST) is tried again with new letters, up to 100 names. The name made, or "" with
// errno of the last try.
std::string ISV_MakeTempEntry(const std::string& strName, const std::function<bool(const std::string&)>& fnMake);

// True when strEntry is a temporary name made from the pattern of strName.
bool ISV_bIsTempOf(const std::string& strEntry, const std::string& strName);

// The names in the folder open at s32DirFd (without "." and ".."); empty when it cannot be
// read.
std::vector<std::string> ISV_FolderEntries(int s32DirFd);

// Removes, in the folder open at s32DirFd, every regular file (never a link, a folder or
// anything else) among vecEntries (a listing of the folder by ISV_FolderEntries) whose name is
// a temporary name of strTarget. Returns how many were removed.
int ISV_RemoveLeftoverFiles(int s32DirFd, const std::vector<std::string>& vecEntries, const std::string& strTarget);

#endif  // SV_MODEL_SVFOLDERLOCK_H
