// Helpers of the parameter-file tests (with the log capture, temporary folder, whole-file
// text access and file-size limit of tests/support): small edits of an XML document's
// elements, and the hostile documents both readers must refuse before parsing.
#ifndef SV_TESTS_MODEL_SVMPARAM_TESTUTIL_H
#define SV_TESTS_MODEL_SVMPARAM_TESTUTIL_H

#include <gtest/gtest.h>

#include <functional>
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

// A document that crashed, hung or strained the storage library when a reader handed it over
// unchecked, and a word of the ERROR line that must now refuse it.
struct HostileDocument {
    const char* name;
    std::function<std::string(const std::string& validXml)> make;
    const char* reason;
};

inline std::string Repeat(const std::string& part, size_t count) {
    std::string out;
    out.reserve(part.size() * count);
    for (size_t i = 0; i < count; ++i) out += part;
    return out;
}

// The hostile documents, some made from a valid document of the reader's layout.
inline std::vector<HostileDocument> HostileDocuments() {
    const std::string head = "<?xml version=\"1.0\"?>\n<opencv_storage>\n";
    return {
        // Cut short after an attribute's '=': the library reads through a null pointer.
        {"CutShortDeclaration", [](const std::string&) { return std::string("<?xml version="); }, "cut-short tag"},
        {"CutShortAttribute", [](const std::string& xml) { return xml.substr(0, xml.find("type_id=") + 8); }, "cut-short tag"},
        // The library drops the rest of a line after a carriage return: here all of the
        // document after the declaration's '=', which it then reads past the end of.
        {"LoneCarriageReturn", [](const std::string&) { return std::string("<?xml version= \r\"1.0\"?><opencv_storage></opencv_storage>"); }, "carriage return"},
        // Base64 "binary" content: the library's decoder loops without end on this one.
        {"BinaryContent", [head](const std::string&) { return head + "<a type_id=\"binary\">DRqiSnCjyxTR8yERQ9LHixZvY5vCmQuIYVN1LWv1VBrOkAdNMhTc81lv7zfPciBBrfP8vN1/4oXOtsV1wTZcsCYN1vw=</a>\n</opencv_storage>\n"; }, "attribute other than"},
        // Nesting 100000 levels: the library's parsers recurse until the stack overflows.
        {"DeepXml", [head](const std::string&) { return head + Repeat("<a>", 100000) + "1" + Repeat("</a>", 100000) + "</opencv_storage>\n"; }, "larger than"},
        {"DeepXmlUnderTheSizeLimit", [head](const std::string&) { return head + Repeat("<a>", 80000); }, "deeper than"},
        {"DeepYaml", [](const std::string&) { return "%YAML:1.0\n---\na: " + Repeat("[", 100000) + Repeat("]", 100000) + "\n"; }, "not an XML document"},
        {"DeepJson", [](const std::string&) { return "{\"a\": " + Repeat("[", 100000) + Repeat("]", 100000) + "}"; }, "not an XML document"},
        // The YAML parser loops without end on a line starting with '-' after "...".
        {"LoopingYaml", [](const std::string&) { return std::string("%YAML:1.0\na: 1\n...\n-\n"); }, "not an XML document"},
        {"YamlWithTheLayoutsKeys", [](const std::string&) { return std::string("%YAML:1.0\n---\nVehicleSize: [ 280, 660 ]\nChsMirror: { h0: 0 }\n"); }, "not an XML document"},
        // Ten million rows with as many values: seconds and hundreds of megabytes.
        {"HugeMatrix", [head](const std::string&) { return head + "<ExitL type_id=\"opencv-matrix\"><rows>10000000</rows><cols>1</cols><dt>d</dt><data>" + Repeat("1 ", 10000000) + "</data></ExitL>\n</opencv_storage>\n"; }, "larger than"},
        {"MatrixBeyondTheLayout", [head](const std::string&) { return head + "<ExitL type_id=\"opencv-matrix\"><rows>1000</rows><cols>1</cols><dt>d</dt><data>" + Repeat("1 ", 1000) + "</data></ExitL>\n</opencv_storage>\n"; }, "values"},
        {"ValidButOversized", [](const std::string& xml) { return xml + Repeat("\n", 300000); }, "larger than"},
    };
}

}  // namespace svtest

#endif  // SV_TESTS_MODEL_SVMPARAM_TESTUTIL_H
