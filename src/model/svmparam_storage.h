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

// Opens path for reading. False when it does not open or cannot be parsed; *pstrError then
// holds the library's message for a document that does not parse (else it is cleared).
bool ISV_bOpenStorageForRead(cv::FileStorage* pstStorage, const char* ps8Path,
                             std::string* pstrError);

// Writes one document to ps8Path: fnWriteNodes fills an in-memory storage whose document
// format follows the name of the path (".xml" gives XML), and the finished text replaces the
// target only when complete (ISV_bReplaceFile of svstagedfiles.h: the target keeps its
// permission bits, symbolic links stay and the file their chain ends at is written, whether
// it exists or not). False, without throwing, when the storage does not open, fnWriteNodes
// or the library throws, or any step of the write fails; an existing file at ps8Path is then
// untouched.
bool ISV_bSaveDocument(const char* ps8Path,
                       const std::function<void(cv::FileStorage* pstStorage)>& fnWriteNodes);

#endif  // SV_MODEL_SVMPARAM_STORAGE_H
