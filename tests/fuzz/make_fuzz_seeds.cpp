// Writes a seed corpus for the parameter-file fuzz targets: files as the tool writes them, and
// the same files at either side of each limit of the readers' document check
// (svmparam_storage.h), so that a run starts from inputs as large and as deep as the readers take:
//   make_fuzz_seeds <folder>   writes
//   - current.xml, current_patterns.xml (chessboard and U8 blocks on alternate cameras),
//     older.xml: as the tool writes them;
//   - current_bytes_limit.xml, older_bytes_limit.xml: padded by a comment to
//     SV_PARAM_FILE_MAX_BYTES, the largest file read; *_bytes_over.xml one byte more;
//   - current_elements_limit.xml: current.xml with as many unknown empty-valued elements as fit
//     in SV_PARAM_FILE_MAX_BYTES, the costliest parse the limit lets through;
//   - current_depth_limit.xml / _over: an unknown element nesting SV_PARAM_FILE_MAX_DEPTH levels
//     (with opencv_storage), and one more;
//   - current_values_limit.xml / _over: an unknown element of SV_PARAM_FILE_MAX_VALUES values,
//     and one more.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "svmparam.h"
#include "svmparamOld.h"
#include "svmparam_storage.h"

namespace {

bool Read(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

// The document with `inner` placed just before its root's closing tag; empty when it has none.
std::string Inserted(const std::string& document, const std::string& inner) {
    const std::size_t close = document.rfind("</opencv_storage>");
    if (close == std::string::npos) return std::string();
    return document.substr(0, close) + inner + document.substr(close);
}

// The document padded by one comment to exactly `bytes` bytes; empty when it is already longer.
std::string Padded(const std::string& document, std::size_t bytes) {
    const std::size_t frame = document.size() + 8;  // "<!--" "-->" and a line end
    if (frame > bytes) return std::string();
    return Inserted(document, "<!--" + std::string(bytes - frame, 'p') + "-->\n");
}

// Writes the document at the byte limit and one byte over it as <stem>_bytes_limit.xml and
// <stem>_bytes_over.xml.
bool WriteSizeEdges(const std::string& folder, const std::string& stem, const std::string& document) {
    const std::string limit = Padded(document, SV_PARAM_FILE_MAX_BYTES);
    const std::string over = Padded(document, SV_PARAM_FILE_MAX_BYTES + 1);
    return !limit.empty() && !over.empty() && Write(folder + "/" + stem + "_bytes_limit.xml", limit) &&
           Write(folder + "/" + stem + "_bytes_over.xml", over);
}

// An unknown element nesting `levels` levels below the root.
std::string Nested(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<n" + std::to_string(i) + ">";
        close = "</n" + std::to_string(i) + ">" + close;
    }
    return open + "1" + close + "\n";
}

// An unknown element of `values` values.
std::string Values(int values) {
    std::string text = "<v>";
    for (int i = 0; i < values; ++i) text += (i > 0 ? " " : "") + std::to_string(i);
    return text + "</v>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    svfuzz::QuietLogging(argv[0]);
    const std::string folder = argv[1];
    bool ok = true;
    {
        InnerSV_SvmParamClass set;
        set.InnerSV_InitDefault();
        ok = set.InnerSV_s32SaveToXml((folder + "/current.xml").c_str()) == 0 && ok;
        const SV_CALI_UCHESSBOARD_PATERN_S chess = {1, {640, 360}, {9, 6}, 40};
        SV_CALI_U8P_PATERN_S u8 = {8, {}};
        for (s32 i = 0; i < 8; ++i) {
            u8.stf32ImagePoints[i][0] = 100.5f * i;
            u8.stf32ImagePoints[i][1] = 50.25f * i;
        }
        for (s32 cam = 0; cam < 4; ++cam) {
            const s32 kind = cam % 2 == 0 ? SV_CALI_PATERN_CHESSBOARD : SV_CALI_PATERN_U8P;
            const void* block = kind == SV_CALI_PATERN_CHESSBOARD ? static_cast<const void*>(&chess)
                                                                   : static_cast<const void*>(&u8);
            ok = set.InnerSV_s32SetCaliPatern(&kind, &cam, block) == 0 && ok;
        }
        ok = set.InnerSV_s32SaveToXml((folder + "/current_patterns.xml").c_str()) == 0 && ok;
    }
    {
        InnerSV_SvmParamOldClass old;
        old.s32VehicleSize[0] = 240;
        old.s32VehicleSize[1] = 480;
        old.InnerSV_SetSplitLine(old.s32VehicleSize);
        old.stMirror = old.stDefaultMirror;
        ok = old.InnerSV_s32SaveToOldXml((folder + "/older.xml").c_str()) == 0 && ok;
    }
    std::string current, older;
    ok = Read(folder + "/current_patterns.xml", &current) && Read(folder + "/older.xml", &older) && ok;
    if (!ok) return 1;
    ok = WriteSizeEdges(folder, "current", current) && WriteSizeEdges(folder, "older", older);
    {
        // Elements "<e></e>" each on a line, up to the byte limit.
        const std::string element = "<e></e>\n";
        const std::size_t room = SV_PARAM_FILE_MAX_BYTES > current.size() ? SV_PARAM_FILE_MAX_BYTES - current.size() : 0;
        std::string many;
        for (std::size_t i = 0; i + 1 <= room / element.size(); ++i) many += element;
        ok = Write(folder + "/current_elements_limit.xml", Inserted(current, many)) && ok;
    }
    // opencv_storage is the first level.
    ok = Write(folder + "/current_depth_limit.xml", Inserted(current, Nested(SV_PARAM_FILE_MAX_DEPTH - 1))) && ok;
    ok = Write(folder + "/current_depth_over.xml", Inserted(current, Nested(SV_PARAM_FILE_MAX_DEPTH))) && ok;
    ok = Write(folder + "/current_values_limit.xml", Inserted(current, Values(SV_PARAM_FILE_MAX_VALUES))) && ok;
    ok = Write(folder + "/current_values_over.xml", Inserted(current, Values(SV_PARAM_FILE_MAX_VALUES + 1))) && ok;
    return ok ? 0 : 1;
}
