// Reading a whole file into memory without blocking on what is not a file.
//
// Every reader of the tool (camera images, both parameter-file layouts, the 3D view's reload)
// takes its bytes through ISV_ReadRegularFile: a FIFO, a device or a socket at a path a user
// picked would make a plain open or read wait for a writer for ever, on the GUI thread. The
// path is opened without blocking and anything but a regular file is refused before a byte is
// read. Also here: the descriptor holder and the full write that the file code shares. No Qt,
// no OpenCV.
#ifndef SV_COMMON_SVFILEREAD_H
#define SV_COMMON_SVFILEREAD_H

#include <cstddef>
#include <string>

// Outcome of ISV_ReadRegularFile.
enum class SV_FILE_READ_E {
    Ok,          // the whole file is in the buffer
    NotOpened,   // missing, not permitted, a dangling link: the path gives no file
    NotRegular,  // a folder, FIFO, device or socket: refused unread
    TooLarge,    // more than the caller's limit: refused from its size, or once more was read
    ReadFailed,  // opened, but a read failed
    Changing,    // grew again each time it was read (a file being written): refused
};

// Reads the regular file at ps8Path (symbolic links followed) into *pstrOut, at most
// sizeMaxBytes bytes. Never blocks on a FIFO or device and never throws but std::bad_alloc;
// *pstrOut is cleared unless the result is Ok. However the file changes while it is read, no
// more than sizeMaxBytes + 1 bytes and one read block of 64 KiB are held at any time: a file
// longer than its size said is counted through the block and read again at the counted size
// (up to 3 times, then Changing).
SV_FILE_READ_E ISV_ReadRegularFile(const char* ps8Path, size_t sizeMaxBytes, std::string* pstrOut);

// Why a read failed, for an error line ("not a regular file", "larger than N bytes", ...);
// an empty text for Ok.
std::string ISV_FileReadReason(SV_FILE_READ_E eResult, size_t sizeMaxBytes);

// A descriptor that is closed when the object goes (-1: none).
class ISV_Fd {
public:
    explicit ISV_Fd(int s32Fd) : s32Value(s32Fd) {}
    ~ISV_Fd();
    ISV_Fd(const ISV_Fd&) = delete;
    ISV_Fd& operator=(const ISV_Fd&) = delete;
    int Get() const { return s32Value; }

private:
    int s32Value;
};

// Writes all sizeData bytes at ps8Data to s32Fd, again after a short write or an interrupted
// one. False (errno says why) when a write fails.
bool ISV_bWriteAll(int s32Fd, const char* ps8Data, size_t sizeData);

// Reads from s32Fd into ps8Out until sizeWanted bytes are in or the file ends, again after a
// short read or an interrupted one. False (errno says why) when a read fails; *psizeGot: the
// bytes read.
bool ISV_bReadUpTo(int s32Fd, char* ps8Out, size_t sizeWanted, size_t* psizeGot);

#endif  // SV_COMMON_SVFILEREAD_H
