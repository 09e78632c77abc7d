// cv::FileStorage helpers shared by the two parameter-file layouts.
#include "svmparam_storage.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>

#include "svfileread.h"
#include "svstagedfiles.h"

bool ISV_bReadS32(const cv::FileNode& stNode, s32* ps32Out) {
    if (stNode.isInt()) {
        *ps32Out = static_cast<int>(stNode);
        return true;
    }
    if (stNode.isReal()) {
        const f64 f64Value = static_cast<double>(stNode);
        // NaN fails both comparisons; the bounds keep the library's rounding inside s32.
        if (!(f64Value >= static_cast<f64>(INT_MIN) && f64Value <= static_cast<f64>(INT_MAX))) {
            return false;
        }
        *ps32Out = static_cast<int>(stNode);
        return true;
    }
    return false;
}

bool ISV_bReadF32(const cv::FileNode& stNode, f32* pf32Out) {
    if (!stNode.isInt() && !stNode.isReal()) {
        return false;
    }
    const f64 f64Value = static_cast<double>(stNode);
    if (!(std::fabs(f64Value) <= static_cast<f64>(FLT_MAX))) {
        return false;
    }
    *pf32Out = static_cast<f32>(f64Value);
    return true;
}

cv::FileNode ISV_Child(const cv::FileNode& stNode, const std::string& strKey) {
    if (!stNode.isMap()) {
        return cv::FileNode();
    }
    return stNode[strKey];
}

s32 ISV_s32ReadS32Pair(const cv::FileNode& stNode, s32 ps32Out[2]) {
    if (stNode.isMap() || stNode.isString()) {
        return SV_FAILURE;
    }
    s32 s32Value[2] = {0, 0};
    // A one-element sequence and a lone number look the same in XML: both count as one
    // element; an empty value counts as none.
    if (stNode.isSeq() && stNode.size() == 2) {
        for (s32 s32I = 0; s32I < 2; s32I++) {
            if (!ISV_bReadS32(stNode[s32I], &s32Value[s32I])) {
                return SV_FAILURE;
            }
        }
    }
    ps32Out[0] = s32Value[0];
    ps32Out[1] = s32Value[1];
    return SV_SUCCESS;
}

bool ISV_bReadMatrix(const cv::FileNode& stNode, cv::Mat* pMat) {
    if (!stNode.isMap()) {
        return false;
    }
    s32 s32Rows = 0;
    s32 s32Cols = 0;
    const cv::FileNode stData = stNode["data"];
    if (!ISV_bReadS32(stNode["rows"], &s32Rows) || !ISV_bReadS32(stNode["cols"], &s32Cols) ||
        s32Rows < 0 || s32Cols < 0 || !stNode["dt"].isString() || stData.empty() ||
        stData.isMap() || stData.isString()) {
        return false;
    }
    // Every element has at least one channel, so a matrix holds at least rows x cols data
    // values; fewer would fail in the library only after it allocated rows x cols.
    if (static_cast<std::uint64_t>(s32Rows) * static_cast<std::uint64_t>(s32Cols) > stData.size()) {
        return false;
    }
    try {
        cv::Mat stMat;
        stNode >> stMat;
        *pMat = stMat;
        return true;
    } catch (const std::exception&) {  // cv::Exception, std::bad_alloc
        return false;
    }
}

namespace {

// Kinds of XML tag; XML_TAG_FOREIGN: an element with an attribute other than a matrix
// node's type_id.
enum { XML_TAG_OTHER = 0, XML_TAG_OPEN, XML_TAG_CLOSE, XML_TAG_EMPTY, XML_TAG_FOREIGN };

bool ISV_bIsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool ISV_bIsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool ISV_bIsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// The whole file into *pstrText when it is a regular file of at most SV_PARAM_FILE_MAX_BYTES.
// False when it does not open (*pstrError left empty), or is not a regular file (a FIFO, a
// device, a socket or a folder: refused unread, without waiting for a writer), cannot be
// read or is larger (*pstrError says why); no more than the limit and one byte is ever read.
bool ISV_bReadDocumentText(const char* ps8Path, std::string* pstrText, std::string* pstrError) {
    const SV_FILE_READ_E eRead = ISV_ReadRegularFile(ps8Path, SV_PARAM_FILE_MAX_BYTES, pstrText);
    switch (eRead) {
        case SV_FILE_READ_E::Ok:
            return true;
        case SV_FILE_READ_E::NotOpened:
            return false;
        case SV_FILE_READ_E::TooLarge:
            *pstrError = ISV_FileReadReason(eRead, SV_PARAM_FILE_MAX_BYTES) +
                         ", more than any parameter file holds";
            return false;
        default:
            *pstrError = ISV_FileReadReason(eRead, SV_PARAM_FILE_MAX_BYTES);
            return false;
    }
}

// Position after the tag that opens at strText[sizePos] ('<'), or npos when it is not a
// complete tag: "<!--" comment "-->", "</name>", "<?name attributes?>" or "<name
// attributes>" / "<name attributes/>", attribute values quoted. The library's tag parser
// reads through a null pointer when a document ends after an attribute's '='; a document
// made of complete tags never lets it reach the end inside one. *ps32Kind: XML_TAG_*; an
// element may carry only type_id="opencv-matrix", the one attribute the tool writes (other
// types lead the library elsewhere: "binary" content sends its base64 decoder into an
// endless loop).
size_t ISV_SkipXmlTag(const std::string& strText, size_t sizePos, s32* ps32Kind) {
    const size_t sizeEnd = strText.size();
    *ps32Kind = XML_TAG_OTHER;
    if (strText.compare(sizePos, 4, "<!--") == 0) {
        const size_t sizeClose = strText.find("-->", sizePos + 4);
        return sizeClose == std::string::npos ? sizeClose : sizeClose + 3;
    }
    size_t p = sizePos + 1;
    const bool bDeclaration = p < sizeEnd && strText[p] == '?';
    const bool bCloses = p < sizeEnd && strText[p] == '/';
    if (bDeclaration || bCloses) {
        p++;
    }
    if (p >= sizeEnd || !ISV_bIsNameStart(strText[p])) {
        return std::string::npos;
    }
    while (p < sizeEnd && ISV_bIsNameChar(strText[p])) {
        p++;
    }
    bool bForeign = false;
    for (;;) {
        const size_t sizeName = p;
        while (p < sizeEnd && ISV_bIsXmlSpace(strText[p])) {
            p++;
        }
        if (bCloses || p == sizeName || p >= sizeEnd || !ISV_bIsNameStart(strText[p])) {
            break;
        }
        const size_t sizeAttr = p;
        while (p < sizeEnd && ISV_bIsNameChar(strText[p])) {
            p++;
        }
        const bool bTypeId = strText.compare(sizeAttr, p - sizeAttr, "type_id") == 0;
        while (p < sizeEnd && ISV_bIsXmlSpace(strText[p])) {
            p++;
        }
        if (p >= sizeEnd || strText[p] != '=') {
            return std::string::npos;
        }
        p++;
        while (p < sizeEnd && ISV_bIsXmlSpace(strText[p])) {
            p++;
        }
        if (p >= sizeEnd || (strText[p] != '"' && strText[p] != '\'')) {
            return std::string::npos;
        }
        const size_t sizeValue = p + 1;
        p = strText.find(strText[p], sizeValue);
        if (p == std::string::npos) {
            return p;
        }
        bForeign = bForeign || !bTypeId ||
                   strText.compare(sizeValue, p - sizeValue, "opencv-matrix") != 0;
        p++;
    }
    if (bDeclaration) {
        return strText.compare(p, 2, "?>") == 0 ? p + 2 : std::string::npos;
    }
    const bool bEmpty = !bCloses && p < sizeEnd && strText[p] == '/';
    if (bEmpty) {
        p++;
    }
    if (p >= sizeEnd || strText[p] != '>') {
        return std::string::npos;
    }
    *ps32Kind = bCloses ? XML_TAG_CLOSE
                        : (bForeign ? XML_TAG_FOREIGN : (bEmpty ? XML_TAG_EMPTY : XML_TAG_OPEN));
    return p + 1;
}

// True when strText is a document the storage library can take as XML (see the header):
// it begins with the XML declaration, holds no control byte but tab and line ends, is made
// of complete tags and text, closes every element it opens, nests no deeper than
// SV_PARAM_FILE_MAX_DEPTH and holds no element with more than SV_PARAM_FILE_MAX_VALUES
// values. Otherwise false with the reason in *pstrError.
bool ISV_bCheckXmlDocument(const std::string& strText, std::string* pstrError) {
    // A byte-order mark is skipped by the library as well.
    const size_t sizeStart = strText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (strText.compare(sizeStart, 5, "<?xml") != 0 ||
        (sizeStart + 5 < strText.size() && !ISV_bIsXmlSpace(strText[sizeStart + 5]) &&
         strText[sizeStart + 5] != '?')) {
        *pstrError = "not an XML document (it does not begin with \"<?xml\")";
        return false;
    }
    for (size_t p = 0; p < strText.size(); p++) {
        const unsigned char u8Byte = static_cast<unsigned char>(strText[p]);
        if (u8Byte < 0x20 && !ISV_bIsXmlSpace(strText[p])) {
            *pstrError = "holds the control byte " + std::to_string(u8Byte) + " at offset " +
                         std::to_string(p);
            return false;
        }
        // The library ends a line at a carriage return and drops the rest of that line, so
        // it would no longer see the tags this check sees; one before a line feed is a line
        // end to both.
        if (strText[p] == '\r' && (p + 1 == strText.size() || strText[p + 1] != '\n')) {
            *pstrError = "holds a carriage return without a line feed at offset " +
                         std::to_string(p);
            return false;
        }
    }
    // Values in the text of the open element at each level (level 0: outside the root).
    s32 s32Values[SV_PARAM_FILE_MAX_DEPTH + 1] = {0};
    s32 s32Depth = 0;
    bool bInValue = false;
    size_t p = sizeStart;
    while (p < strText.size()) {
        const char c = strText[p];
        if (c != '<') {
            if (ISV_bIsXmlSpace(c)) {
                bInValue = false;
            } else if (!bInValue) {
                bInValue = true;
                if (++s32Values[s32Depth] > SV_PARAM_FILE_MAX_VALUES) {
                    *pstrError = "holds an element of more than " +
                                 std::to_string(SV_PARAM_FILE_MAX_VALUES) + " values";
                    return false;
                }
            }
            p++;
            continue;
        }
        bInValue = false;
        s32 s32Kind = XML_TAG_OTHER;
        const size_t sizeNext = ISV_SkipXmlTag(strText, p, &s32Kind);
        if (sizeNext == std::string::npos) {
            *pstrError = "has a malformed or cut-short tag at offset " + std::to_string(p);
            return false;
        }
        if (s32Kind == XML_TAG_FOREIGN) {
            *pstrError = "has an element with an attribute other than type_id=\"opencv-matrix\""
                         " at offset " + std::to_string(p);
            return false;
        }
        if (s32Kind == XML_TAG_CLOSE) {
            if (s32Depth == 0) {
                *pstrError = "closes an element it never opened at offset " + std::to_string(p);
                return false;
            }
            s32Depth--;
        } else if (s32Kind != XML_TAG_OTHER) {
            if (s32Depth == SV_PARAM_FILE_MAX_DEPTH) {
                *pstrError = "nests elements deeper than " +
                             std::to_string(SV_PARAM_FILE_MAX_DEPTH) + " levels";
                return false;
            }
            if (s32Kind == XML_TAG_OPEN) {
                s32Values[++s32Depth] = 0;
            }
        }
        p = sizeNext;
    }
    if (s32Depth != 0) {
        *pstrError = "ends inside an element (cut short)";
        return false;
    }
    return true;
}

}  // namespace

bool ISV_bOpenStorageForRead(cv::FileStorage* pstStorage, const char* ps8Path,
                             std::string* pstrError) {
    pstrError->clear();
    if (ps8Path == nullptr) {
        return false;
    }
    std::string strText;
    if (!ISV_bReadDocumentText(ps8Path, &strText, pstrError) ||
        !ISV_bCheckXmlDocument(strText, pstrError)) {
        return false;
    }
    try {
        // From memory: a file name would let the library pick a decompressor by its suffix.
        return pstStorage->open(strText, cv::FileStorage::READ | cv::FileStorage::MEMORY |
                                             cv::FileStorage::FORMAT_XML);
    } catch (const std::exception& e) {  // cv::Exception for a document that does not parse
        *pstrError = e.what();
    }
    pstStorage->release();
    return false;
}

bool ISV_bSaveDocument(const char* ps8Path,
                       const std::function<void(cv::FileStorage* pstStorage)>& fnWriteNodes,
                       ISV_StagedFiles* pstStage) {
    if (ps8Path == nullptr || *ps8Path == '\0') {
        return false;
    }
    try {
        cv::FileStorage stStorage;
        // XML whatever the name ends in: the readers take nothing else.
        if (!stStorage.open(ps8Path, cv::FileStorage::WRITE | cv::FileStorage::MEMORY |
                                         cv::FileStorage::FORMAT_XML)) {
            return false;
        }
        fnWriteNodes(&stStorage);
        const std::string strText = stStorage.releaseAndGetString();
        return pstStage != nullptr ? pstStage->bStage(ps8Path, strText.data(), strText.size())
                                   : ISV_bReplaceFile(ps8Path, strText.data(), strText.size());
    } catch (const std::exception&) {  // cv::Exception, std::bad_alloc
        return false;
    }
}
