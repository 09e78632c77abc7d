// Helpers of the parameter-file tests (with the log capture, temporary folder, whole-file
// text access and file-size limit of tests/support): small edits of an XML document's
// elements.
#ifndef SV_TESTS_MODEL_SVMPARAM_TESTUTIL_H
#define SV_TESTS_MODEL_SVMPARAM_TESTUTIL_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "log_capture.h"
#include "temp_dir.h"

namespace svtest {

// Position of the opening tag "<name>" or "<name attr...>" at or after from; npos if none.
inline size_t FindOpenTag(const std::string& xml, const std::string& name, size_t from = 0) {
    for (size_t pos = xml.find("<" + name, from); pos != std::string::npos;
         pos = xml.find("<" + name, pos + 1)) {
        const char next = xml[pos + 1 + name.size()];
        if (next == '>' || next == ' ') return pos;
    }
    return std::string::npos;
}

// Replaces the whole first element "name" found after the opening tag of element "within"
// (the whole document when within is empty) by replacement. Fails the test when there is none.
inline std::string ReplaceElement(std::string xml, const std::string& name,
                                  const std::string& replacement, const std::string& within = "") {
    const size_t from = within.empty() ? 0 : FindOpenTag(xml, within);
    const size_t open = FindOpenTag(xml, name, from == std::string::npos ? 0 : from);
    const std::string close = "</" + name + ">";
    const size_t end = open == std::string::npos ? open : xml.find(close, open);
    EXPECT_NE(end, std::string::npos) << "no element " << name;
    if (end == std::string::npos) return xml;
    xml.replace(open, end + close.size() - open, replacement);
    return xml;
}

// Removes the first element "name" found after the opening tag of element "within" (the
// whole document when within is empty). Fails the test when there is none.
inline std::string RemoveElement(const std::string& xml, const std::string& name,
                                 const std::string& within = "") {
    return ReplaceElement(xml, name, "", within);
}

// Replaces the text content of the first element "name" (after element "within").
inline std::string SetContent(const std::string& xml, const std::string& name,
                              const std::string& content, const std::string& within = "") {
    return ReplaceElement(xml, name, "<" + name + ">" + content + "</" + name + ">", within);
}

// A matrix element as the storage library writes it.
inline std::string MatrixElement(const std::string& name, int rows, int cols,
                                 const std::string& dt, const std::string& data) {
    std::ostringstream out;
    out << "<" << name << " type_id=\"opencv-matrix\"><rows>" << rows << "</rows><cols>" << cols
        << "</cols><dt>" << dt << "</dt><data>" << data << "</data></" << name << ">";
    return out.str();
}

// Element paths of an XML document in document order ("A", "A/B", ...); the children of
// matrix nodes (rows, cols, dt, data) are left out.
inline std::vector<std::string> ElementPaths(const std::string& xml) {
    std::vector<std::string> paths;
    std::vector<std::string> stack;
    int matrixDepth = -1;
    for (size_t pos = xml.find('<'); pos != std::string::npos; pos = xml.find('<', pos + 1)) {
        if (xml.compare(pos, 2, "<?") == 0) continue;
        const bool closing = xml[pos + 1] == '/';
        const size_t nameStart = pos + (closing ? 2 : 1);
        const size_t nameEnd = xml.find_first_of(" >/", nameStart);
        const std::string name = xml.substr(nameStart, nameEnd - nameStart);
        if (closing) {
            stack.pop_back();
            if (static_cast<int>(stack.size()) == matrixDepth) matrixDepth = -1;
            continue;
        }
        const size_t tagEnd = xml.find('>', pos);
        const bool isMatrix = xml.substr(pos, tagEnd - pos).find("opencv-matrix") != std::string::npos;
        if (matrixDepth < 0 && !stack.empty()) {
            std::string path;
            for (size_t i = 1; i < stack.size(); ++i) path += stack[i] + "/";
            paths.push_back(path + name);
        }
        if (isMatrix && matrixDepth < 0) matrixDepth = static_cast<int>(stack.size());
        stack.push_back(name);
    }
    return paths;
}

}  // namespace svtest

#endif  // SV_TESTS_MODEL_SVMPARAM_TESTUTIL_H
