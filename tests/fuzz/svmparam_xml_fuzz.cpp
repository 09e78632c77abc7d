// libFuzzer target: any bytes as a parameter file of the current layout, read with and
// without the pattern blocks. The reader must return a status for every input: no crash, no
// hang, no exception, and the set marked initialised exactly when the read succeeded. The
// reasons the reader logs for what it refuses are tallied and printed at exit (fuzz_support.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "svmparam.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    svfuzz::QuietLogging("svmparam_xml_fuzz", true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!svfuzz::WriteInput(data, size)) return 0;
    for (const bool patterns : {false, true}) {
        InnerSV_SvmParamClass set;
        const s32 ret = set.InnerSV_s32ReadFromXml(svfuzz::ScratchPath().c_str(), &patterns);
        if ((ret == SV_SUCCESS) != set.bInitialized || set.pReadFileStorage != nullptr) std::abort();
        if (ret == SV_SUCCESS) svfuzz::Tally::Get().Count(patterns ? "read, with the pattern blocks" : "read");
    }
    return 0;
}
