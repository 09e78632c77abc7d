// Writes a seed corpus for the parameter-file fuzz targets: files as the tool writes them.
//   make_fuzz_seeds <folder>   writes current.xml, current_patterns.xml (chessboard and U8
//   blocks on alternate cameras) and older.xml
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "svmparam.h"
#include "svmparamOld.h"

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
    return ok ? 0 : 1;
}
