// libFuzzer target: any bytes as a parameter file of the older layout. The reader must
// return 0 or -1 for every input (no crash, no hang, no exception), leave the object
// unchanged when it refuses, and fill all four directions when it reads. The reasons the
// reader logs for what it refuses are tallied and printed at exit (fuzz_support.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "svmparamOld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    svfuzz::QuietLogging("svmparamOld_fuzz", true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!svfuzz::WriteInput(data, size)) return 0;
    InnerSV_SvmParamOldClass old;
    const s32 ret = old.InnerSV_s32ReadFromOldXml(svfuzz::ScratchPath().c_str());
    const size_t expected = ret == 0 ? 4 : 0;
    if ((ret != 0 && ret != -1) || old.stCameraParamMap.size() != expected ||
        old.pstReadStorage != nullptr) {
        std::abort();
    }
    if (ret == 0) svfuzz::Tally::Get().Count("read");
    return 0;
}
