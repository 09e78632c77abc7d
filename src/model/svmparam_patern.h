// Pattern blocks of the parameter set (internal to the model layer).
//
// Every block is allocated at the size of the larger of the two pattern records and zeroed,
// whatever its kind: s32CaiMethod is a public member, and a kind changed behind the block's
// back must never make a reader or writer run past the end of the allocation.
#ifndef SV_MODEL_SVMPARAM_PATERN_H
#define SV_MODEL_SVMPARAM_PATERN_H

#include <algorithm>
#include <cstdlib>

#include "svmparam.h"

// Bytes of the record of pattern kind s32Kind (0 chessboard, 1 U8); 0 for any other kind.
inline size_t ISV_PaternBlockSize(s32 s32Kind) {
    if (s32Kind == SV_CALI_PATERN_CHESSBOARD) {
        return sizeof(SV_CALI_UCHESSBOARD_PATERN_S);
    }
    if (s32Kind == SV_CALI_PATERN_U8P) {
        return sizeof(SV_CALI_U8P_PATERN_S);
    }
    return 0;
}

// A zeroed block that holds either record; null when the allocation fails.
inline void* ISV_AllocPaternBlock() {
    return std::calloc(1, std::max(sizeof(SV_CALI_UCHESSBOARD_PATERN_S),
                                   sizeof(SV_CALI_U8P_PATERN_S)));
}

// The ERROR line of a failed allocation of a block of kind s32Kind.
inline const char* ISV_PaternMallocFailedText(s32 s32Kind) {
    return s32Kind == SV_CALI_PATERN_CHESSBOARD ? "malloc SV_CALI_UCHESSBOARD_PATERN_S failed"
                                                : "malloc SV_CALI_U8P_PATERN_S failed";
}

#endif  // SV_MODEL_SVMPARAM_PATERN_H
