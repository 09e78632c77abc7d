// Composing a bird's-eye image from ready tables: one pass over the entries, copies and
// integer blends out of 32. Frames and conventions: lut.h.
#include "lut.h"

namespace {

// Pixels of a camera image the tables can index (3 bytes per pixel, rows packed), or null when
// the image is empty or not 8-bit three-channel; *pstHold keeps a packed copy when needed.
const u8* ISV_PackedPixels(const cv::Mat& mImage, cv::Mat* pmHold, size_t* pPixels) {
    if (mImage.data == nullptr || mImage.empty() || mImage.type() != CV_8UC3) {
        return nullptr;
    }
    *pPixels = mImage.total();
    if (mImage.isContinuous()) {
        return mImage.data;
    }
    *pmHold = mImage.clone();
    return pmHold->data;
}

}  // namespace

void ISV_ApplyLuts(const SV_BIRDVIEW_LUT_S* luts, const cv::Mat images[SV_CAMERA_COUNT],
                   cv::Mat* out) {
    if (luts == nullptr || images == nullptr || out == nullptr || out->empty() ||
        out->type() != CV_8UC3 || !out->isContinuous()) {
        return;
    }
    u8* pu8Dst = out->data;
    const size_t dstPixels = out->total();
    cv::Mat amHold[SV_CAMERA_COUNT];
    const u8* apu8Src[SV_CAMERA_COUNT];
    size_t aSrcPixels[SV_CAMERA_COUNT];
    for (s32 s32I = 0; s32I < SV_CAMERA_COUNT; s32I++) {
        aSrcPixels[s32I] = 0;
        apu8Src[s32I] = ISV_PackedPixels(images[s32I], &amHold[s32I], &aSrcPixels[s32I]);
    }
    const auto camera = [](s32 s32Chn) {
        return s32Chn >= 0 && s32Chn < SV_CAMERA_COUNT;
    };

    for (const SV_LUT_SINGLE_S& stLut : luts->stSingleLut) {
        if (!camera(stLut.s32Chn) || apu8Src[stLut.s32Chn] == nullptr) {
            continue;
        }
        const u8* pu8Src = apu8Src[stLut.s32Chn];
        const size_t srcPixels = aSrcPixels[stLut.s32Chn];
        for (const SV_LUT_ENTRY_S& stEntry : stLut.stEntry) {
            // Negative indices turn into huge unsigned ones and fail the test as well.
            const size_t src = static_cast<u32>(stEntry.s32SrcIdx);
            const size_t dst = static_cast<u32>(stEntry.s32DstIdx);
            if (src >= srcPixels || dst >= dstPixels) {
                continue;
            }
            const u8* pu8S = pu8Src + 3 * src;
            u8* pu8D = pu8Dst + 3 * dst;
            pu8D[0] = pu8S[0];
            pu8D[1] = pu8S[1];
            pu8D[2] = pu8S[2];
        }
    }

    for (const SV_LUT_OVERLAP_S& stLut : luts->stOverlapLut) {
        if (!camera(stLut.s32Chn[0]) || !camera(stLut.s32Chn[1]) ||
            apu8Src[stLut.s32Chn[0]] == nullptr || apu8Src[stLut.s32Chn[1]] == nullptr) {
            continue;
        }
        const u8* pu8A = apu8Src[stLut.s32Chn[0]];
        const u8* pu8B = apu8Src[stLut.s32Chn[1]];
        const size_t pixelsA = aSrcPixels[stLut.s32Chn[0]];
        const size_t pixelsB = aSrcPixels[stLut.s32Chn[1]];
        for (const SV_LUT_BLEND_ENTRY_S& stEntry : stLut.stEntry) {
            const size_t srcA = static_cast<u32>(stEntry.s32SrcIdxA);
            const size_t srcB = static_cast<u32>(stEntry.s32SrcIdxB);
            const size_t dst = static_cast<u32>(stEntry.s32DstIdx);
            if (srcA >= pixelsA || srcB >= pixelsB || dst >= dstPixels) {
                continue;
            }
            const s32 s32WA = stEntry.s32WeightA;
            const s32 s32WB = stEntry.s32WeightB;
            const u8* pu8SA = pu8A + 3 * srcA;
            const u8* pu8SB = pu8B + 3 * srcB;
            u8* pu8D = pu8Dst + 3 * dst;
            for (s32 s32C = 0; s32C < 3; s32C++) {
                pu8D[s32C] = cv::saturate_cast<u8>((s32WA * pu8SA[s32C] + s32WB * pu8SB[s32C]) >> 5);
            }
        }
    }
}
