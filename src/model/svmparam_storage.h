// cv::FileStorage helpers shared by the two parameter-file layouts (internal to the model
// layer).
//
// The storage library asserts (throws) when a node of one kind is indexed as another, and
// converts anything to a number (a string reads as INT_MAX, a NaN as INT_MIN). The readers
// of the parameter files go through these helpers so that a malformed file is refused with a
// status instead: none of them throws.
#ifndef SV_MODEL_SVMPARAM_STORAGE_H
#define SV_MODEL_SVMPARAM_STORAGE_H

#include <opencv2/core.hpp>
#include <functional>
#include <string>

#include "svcommon.h"

class ISV_StagedFiles;  // svstagedfiles.h

// True when node is a number (integer, or a real that is finite and rounds into s32); the
// storage library's conversion (a real is rounded) then goes to *ps32Out.
bool ISV_bReadS32(const cv::FileNode& stNode, s32* ps32Out);

// True when node is a number whose value is finite in single precision; it goes to *pf32Out.
bool ISV_bReadF32(const cv::FileNode& stNode, f32* pf32Out);

// Child of a map node; an empty node when node is not a map or has no such child.
cv::FileNode ISV_Child(const cv::FileNode& stNode, const std::string& strKey);

// Reads a two-integer sequence: SV_SUCCESS with *ps32Out = its two elements, or {0, 0} when
// it holds another number of elements (a lone number counts as one element, an empty value
// as none); SV_FAILURE when node is a map or a string, or an element is not a number.
s32 ISV_s32ReadS32Pair(const cv::FileNode& stNode, s32 ps32Out[2]);

// Reads a matrix node into *pMat. False, without throwing, when the node is not a
// well-formed matrix (not a map, rows or cols missing or negative, fewer data elements than
// rows x cols, an unknown element type). The data count is checked before the library
// allocates the matrix, so a file cannot make it allocate more than the file itself holds.
bool ISV_bReadMatrix(const cv::FileNode& stNode, cv::Mat* pMat);

// What the readers hand to the storage library. The tool writes its parameter files as XML
// only, and the library's other parsers can loop without end (YAML) or recurse once per
// nesting level until the stack overflows (YAML, JSON and XML alike), so a document is read
// into memory and checked before it is parsed; the library then only ever sees XML (it picks
// its parser by the first bytes, whatever format flag it is given, so the check on the
// declaration is what chooses the parser). The check also wants every tag complete (the
// library reads through a null pointer when a document ends inside a tag after an
// attribute's '='), no control byte but tab and line ends, a carriage return only before a
// line feed, and no element attribute but the matrix nodes' type_id="opencv-matrix" (the
// library's base64 "binary" content can loop without end). Limits, each far above any file
// the tool writes and far below what strains the library:
// - SV_PARAM_FILE_MAX_BYTES: bytes of the file; the largest file the tool writes (six cameras,
//   each with a U8 pattern block, every value at its longest text) holds some 12 KiB, and a
//   document at the limit parses in tens of milliseconds.
// - SV_PARAM_FILE_MAX_DEPTH: element levels below and including "opencv_storage"; the current
//   layout nests 4 (opencv_storage, CameraParam0, K, data), the older one 3. The library's
//   XML parser recurses once per level, so tens of thousands of levels overflow its stack.
// - SV_PARAM_FILE_MAX_VALUES: values (whitespace-separated words) in the text of one element;
//   the largest matrix of either layout holds 16 (the eight two-channel "ImagePoints"), the
//   older layout's 12. No matrix node gets further either: ISV_bReadMatrix refuses a declared
//   size beyond its data, so ten million declared rows are refused before any allocation.
// Figures: bench/paramfile_bench --figures; docs/measurements.md, "The parameter files'
// limits".
#define SV_PARAM_FILE_MAX_BYTES (256 * 1024)
#define SV_PARAM_FILE_MAX_DEPTH 8
#define SV_PARAM_FILE_MAX_VALUES 64

// Opens path for reading as described above. The file is read through ISV_ReadRegularFile
// (svfileread.h): a FIFO, a device, a socket or a folder at the path is refused unread, never
// waited on. False when it does not open, is not a regular file, is refused by the check, or
// cannot be parsed; *pstrError then holds why for a path that gave something (the reason of
// the refusal, or the library's message), and is cleared for one that did not open at all.
bool ISV_bOpenStorageForRead(cv::FileStorage* pstStorage, const char* ps8Path,
                             std::string* pstrError);

// Writes one document to ps8Path: fnWriteNodes fills an in-memory storage that writes XML
// whatever the path's name ends in (the readers take XML only), and the finished text replaces the
// target only when complete (ISV_bReplaceFile of svstagedfiles.h: the target keeps its
// permission bits, symbolic links stay and the file their chain ends at is written, whether
// it exists or not). False, without throwing, when the storage does not open, fnWriteNodes
// or the library throws, or any step of the write fails; an existing file at ps8Path is then
// untouched. With pstStage the text is only staged there, to replace the target when the
// caller commits it.
bool ISV_bSaveDocument(const char* ps8Path,
                       const std::function<void(cv::FileStorage* pstStorage)>& fnWriteNodes,
                       ISV_StagedFiles* pstStage = nullptr);

#endif  // SV_MODEL_SVMPARAM_STORAGE_H
