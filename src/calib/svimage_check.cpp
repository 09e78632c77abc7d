#include "svimage_check.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <limits>

#include <jpeglib.h>
#include <tiffio.h>

#include "svimage_png.h"

namespace {

std::uint32_t LittleEndian32(const u8* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// ---- JPEG -------------------------------------------------------------------------------

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back into
// JpegReadHeader. Warnings (corrupt data the decoder steps over) are not fatal and stay silent.
struct JpegError {
    jpeg_error_mgr stMgr;
    std::jmp_buf stJump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr pstInfo) {
    std::longjmp(reinterpret_cast<JpegError*>(pstInfo->err)->stJump, 1);
}
void JpegEmitMessage(j_common_ptr, int) {}
void JpegOutputMessage(j_common_ptr) {}

// A cleared decompressor whose errors jump to stError.stJump and whose warnings stay silent;
// the caller sets the jump (setjmp must be called in the frame that reads).
void JpegQuietErrors(jpeg_decompress_struct* pstInfo, JpegError* pstError) {
    std::memset(pstInfo, 0, sizeof(*pstInfo));
    pstInfo->err = jpeg_std_error(&pstError->stMgr);
    pstError->stMgr.error_exit = JpegErrorExit;
    pstError->stMgr.emit_message = JpegEmitMessage;
    pstError->stMgr.output_message = JpegOutputMessage;
}

// An upper bound of the scans libjpeg can decode from these bytes: every start-of-scan marker
// it acts on is the byte FF followed (after any further FF fill bytes) by DA, so the pairs
// FF DA anywhere in the file, inside segments and skipped bytes included, are never fewer.
std::size_t JpegScanBound(const u8* pu8Data, std::size_t sizeBytes) {
    std::size_t sizeCount = 0;
    const u8* pu8End = pu8Data + sizeBytes;
    for (const u8* p = pu8Data; p < pu8End;) {
        const u8* pu8Ff = static_cast<const u8*>(std::memchr(p, 0xFF, static_cast<std::size_t>(pu8End - p)));
        if (pu8Ff == nullptr || pu8Ff + 1 >= pu8End) break;
        if (pu8Ff[1] == 0xDA) ++sizeCount;
        p = pu8Ff + 1;
    }
    return sizeCount;
}

// Greatest number of components libjpeg takes in a frame (MAX_COMPONENTS) and in a scan
// (MAX_COMPS_IN_SCAN).
constexpr int kJpegMaxComponents = 10;
constexpr int kJpegMaxScanComponents = 4;

// One scan as libjpeg reads its header: the frame's components it holds (indices into the
// frame's), the spectral band Ss..Se and the successive approximation Ah, Al.
struct JpegScan {
    int s32Components = 0;
    int as32Component[kJpegMaxScanComponents] = {};
    int s32Ss = 0, s32Se = 0, s32Ah = 0, s32Al = 0;
};

// What jpeg_read_header reads before the first scan's data: the frame and the first scan, and
// where libjpeg stands in the bytes then (the first byte of the scan's data).
struct JpegHeader {
    std::uint32_t u32Width = 0;
    std::uint32_t u32Height = 0;
    bool bProgressive = false;
    bool bYCbCr = false;                  // libjpeg's colour space is YCbCr
    int s32Components = 0;
    int as32Id[kJpegMaxComponents] = {};  // component identifiers, in frame order
    std::uint64_t au64Blocks[kJpegMaxComponents] = {};  // 8 x 8 blocks a scan of this component alone holds
    std::uint64_t au64McuBlocks[kJpegMaxComponents] = {};  // blocks of this component in an interleaved scan
    JpegScan stFirstScan;
    std::size_t sizeScanData = 0;
};

// The header as libjpeg's jpeg_read_header reads it: the header read of OpenCV's JPEG decoder
// (Debian's OpenCV decodes with the same libjpeg). Whatever libjpeg skips (fill bytes, "FF 00",
// bytes between segments) it skips here too. Nothing in this function may need a destructor:
// the error exit jumps over it.
bool JpegReadHeader(const u8* pu8Data, std::size_t sizeBytes, JpegHeader* pstHeader) {
    jpeg_decompress_struct stInfo;
    JpegError stError;
    JpegQuietErrors(&stInfo, &stError);
    if (setjmp(stError.stJump) != 0) {
        jpeg_destroy_decompress(&stInfo);
        return false;
    }
    jpeg_create_decompress(&stInfo);
    jpeg_mem_src(&stInfo, pu8Data, static_cast<unsigned long>(sizeBytes));
    const bool bRead = jpeg_read_header(&stInfo, TRUE) == JPEG_HEADER_OK;
    pstHeader->u32Width = stInfo.image_width;
    pstHeader->u32Height = stInfo.image_height;
    if (bRead) {
        pstHeader->bProgressive = stInfo.progressive_mode != 0;
        pstHeader->bYCbCr = stInfo.jpeg_color_space == JCS_YCbCr;
        pstHeader->s32Components = stInfo.num_components;
        // An interleaved scan holds whole MCUs: h x v blocks of each of its components in each.
        const std::uint64_t u64McuWidth = 8u * static_cast<unsigned>(stInfo.max_h_samp_factor);
        const std::uint64_t u64McuHeight = 8u * static_cast<unsigned>(stInfo.max_v_samp_factor);
        const std::uint64_t u64Mcus = (stInfo.image_width + u64McuWidth - 1) / u64McuWidth *
                                      ((stInfo.image_height + u64McuHeight - 1) / u64McuHeight);
        for (int i = 0; i < stInfo.num_components && i < kJpegMaxComponents; ++i) {
            const jpeg_component_info& stComponent = stInfo.comp_info[i];
            pstHeader->as32Id[i] = stComponent.component_id;
            pstHeader->au64Blocks[i] = std::uint64_t(stComponent.width_in_blocks) * stComponent.height_in_blocks;
            pstHeader->au64McuBlocks[i] =
                u64Mcus * static_cast<unsigned>(stComponent.h_samp_factor) * static_cast<unsigned>(stComponent.v_samp_factor);
        }
        JpegScan& stScan = pstHeader->stFirstScan;
        stScan.s32Components = stInfo.comps_in_scan;
        for (int i = 0; i < stInfo.comps_in_scan && i < kJpegMaxScanComponents; ++i)
            stScan.as32Component[i] = static_cast<int>(stInfo.cur_comp_info[i] - stInfo.comp_info);
        stScan.s32Ss = stInfo.Ss;
        stScan.s32Se = stInfo.Se;
        stScan.s32Ah = stInfo.Ah;
        stScan.s32Al = stInfo.Al;
        pstHeader->sizeScanData = sizeBytes - stInfo.src->bytes_in_buffer;
    }
    jpeg_destroy_decompress(&stInfo);
    return bRead;
}

// The work of decoding JPEG scans, in units of the time libjpeg takes to refine one coefficient
// of one block: every scan walks each of its blocks (kJpegWorkPerBlock), a DC first scan decodes
// a difference for each block (kJpegWorkPerDcFirstBlock), a refinement scan steps through every
// coefficient of its band in every block (1 each). What a first scan decodes beyond that grows
// with its data, which each coefficient has once (the first coverage below). The weights were
// measured on repeated scans of flat 8192 x 8192 frames: docs/measurements.md, "Image files",
// "JPEG scans".
constexpr std::uint64_t kJpegWorkPerBlock = 8;
constexpr std::uint64_t kJpegWorkPerDcFirstBlock = 16;

// The cost of the scans libjpeg decodes: the blocks times the coefficients their first scans
// code (each coefficient is coded by one first scan, and refined after that one bit at a
// time), and the work of all scans in the units above.
struct JpegScanCost {
    std::uint64_t u64FirstCoverage = 0;
    std::uint64_t u64Work = 0;
};

void AddJpegScan(const JpegHeader& stHeader, const JpegScan& stScan, JpegScanCost* pstCost) {
    std::uint64_t u64Blocks = 0;
    if (stScan.s32Components == 1) {
        u64Blocks = stHeader.au64Blocks[stScan.as32Component[0]];
    } else {
        for (int i = 0; i < stScan.s32Components; ++i) u64Blocks += stHeader.au64McuBlocks[stScan.as32Component[i]];
    }
    // A sequential scan decodes whole blocks, whatever its band says (libjpeg only warns); a
    // progressive band libjpeg refuses counts whole too.
    std::uint64_t u64Band = 64;
    if (stHeader.bProgressive && stScan.s32Ss == 0) u64Band = 1;
    else if (stHeader.bProgressive && stScan.s32Ss <= stScan.s32Se && stScan.s32Se < 64)
        u64Band = static_cast<std::uint64_t>(stScan.s32Se - stScan.s32Ss + 1);
    const bool bRefinement = stHeader.bProgressive && stScan.s32Ah != 0;
    pstCost->u64Work += u64Blocks * kJpegWorkPerBlock;
    if (bRefinement) {
        pstCost->u64Work += u64Blocks * u64Band;
    } else {
        pstCost->u64FirstCoverage += u64Blocks * u64Band;
        if (stHeader.bProgressive && stScan.s32Ss == 0) pstCost->u64Work += u64Blocks * kJpegWorkPerDcFirstBlock;
    }
}

// The byte after the marker code that libjpeg's next_marker finds from pu8Data[sizePos] on
// (it skips every byte up to an FF, the FF fill bytes, and "FF 00"), at its code; sizeBytes
// when none is left.
std::size_t JpegNextMarker(const u8* pu8Data, std::size_t sizeBytes, std::size_t sizePos) {
    while (sizePos < sizeBytes) {
        const u8* pu8Ff = static_cast<const u8*>(std::memchr(pu8Data + sizePos, 0xFF, sizeBytes - sizePos));
        if (pu8Ff == nullptr) return sizeBytes;
        std::size_t i = static_cast<std::size_t>(pu8Ff - pu8Data) + 1;
        while (i < sizeBytes && pu8Data[i] == 0xFF) ++i;
        if (i >= sizeBytes) return sizeBytes;
        if (pu8Data[i] != 0) return i;
        sizePos = i + 1;
    }
    return sizeBytes;
}

// The end of a scan's data from pu8Data[sizePos] on, as libjpeg reads it: the code of the first
// marker that is not a restart (RSTn) and not below SOF0, where it goes back to reading markers.
// libjpeg's entropy decoders take "FF 00" as data and stop at any other marker; a restart
// marker they take inside the scan, one below SOF0 (TEM, reserved) they skip there at a restart,
// or, after the scan, skip (TEM) or fail on. Taking those as data never ends a scan earlier than
// libjpeg does.
std::size_t JpegScanEnd(const u8* pu8Data, std::size_t sizeBytes, std::size_t sizePos) {
    for (;;) {
        const std::size_t i = JpegNextMarker(pu8Data, sizeBytes, sizePos);
        if (i >= sizeBytes) return sizeBytes;
        const u8 u8Code = pu8Data[i];
        if (u8Code >= 0xC0 && !(u8Code >= 0xD0 && u8Code <= 0xD7)) return i;
        sizePos = i + 1;
    }
}

// The cost of the scans libjpeg decodes from these bytes, after jpeg_read_header read the
// header and the first scan's header. The walk reads the markers after each scan as libjpeg's
// marker reader does (read_markers in jdmarker.c): it skips bytes up to the next marker,
// DHT, DQT, DRI, DAC, DNL, APPn and COM segments by their length (libjpeg consumes exactly that
// or fails), RSTn and TEM without a length; at EOI libjpeg reads no further. A file of one scan
// holding every component is decoded as that scan: libjpeg fails on a second SOS. Where libjpeg
// fails (a second SOI or SOF, an unknown marker, a malformed scan header) the walk is not sure
// what follows: every pair FF DA after that point counts as a scan of all components and all
// coefficients, first and refinement at once, which never costs less than libjpeg's reading
// (it fails there: a file of several scans is consumed whole before a row is given, so it does
// not load).
JpegScanCost JpegScansCost(const u8* pu8Data, std::size_t sizeBytes, const JpegHeader& stHeader,
                           std::uint64_t u64FirstLimit, std::uint64_t u64WorkLimit) {
    JpegScanCost stCost;
    JpegScan stScan = stHeader.stFirstScan;
    std::size_t sizePos = stHeader.sizeScanData;
    const bool bMultiScan = stHeader.bProgressive || stScan.s32Components < stHeader.s32Components;
    for (;;) {
        AddJpegScan(stHeader, stScan, &stCost);
        if (!bMultiScan || stCost.u64FirstCoverage > u64FirstLimit || stCost.u64Work > u64WorkLimit) return stCost;
        std::size_t i = JpegScanEnd(pu8Data, sizeBytes, sizePos);
        bool bUnsure = false;
        for (;;) {
            if (i >= sizeBytes) return stCost;
            const u8 u8Code = pu8Data[i];
            if (u8Code == 0xD9) return stCost;
            if ((u8Code >= 0xD0 && u8Code <= 0xD7) || u8Code == 0x01) {
                i = JpegNextMarker(pu8Data, sizeBytes, i + 1);
                continue;
            }
            if (i + 2 >= sizeBytes) return stCost;
            const std::size_t sizeLength = (std::size_t(pu8Data[i + 1]) << 8) | pu8Data[i + 2];
            if (u8Code == 0xC4 || u8Code == 0xDB || u8Code == 0xDD || u8Code == 0xCC || u8Code == 0xDC ||
                (u8Code >= 0xE0 && u8Code <= 0xEF) || u8Code == 0xFE) {
                if (sizeLength > sizeBytes - i - 1) return stCost;  // libjpeg runs out of bytes
                i = JpegNextMarker(pu8Data, sizeBytes, i + 1 + (sizeLength > 2 ? sizeLength : 2));
                continue;
            }
            if (u8Code != 0xDA) {
                bUnsure = true;
                break;
            }
            // SOS: get_sos in jdmarker.c. A component is looked up among the first four of the
            // frame by its identifier, skipping those whose place in cur_comp_info is taken.
            const int s32Count = i + 3 < sizeBytes ? pu8Data[i + 3] : 0;
            if (sizeLength != std::size_t(s32Count) * 2 + 6 || s32Count < 1 || s32Count > kJpegMaxScanComponents ||
                sizeLength > sizeBytes - i - 1) {
                bUnsure = true;
                break;
            }
            const u8* pu8Scan = pu8Data + i + 4;
            JpegScan stNext;
            stNext.s32Components = s32Count;
            bool abTaken[kJpegMaxScanComponents] = {false, false, false, false};
            for (int k = 0; k < s32Count && !bUnsure; ++k) {
                int s32Found = -1;
                for (int c = 0; c < stHeader.s32Components && c < kJpegMaxScanComponents; ++c)
                    if (pu8Scan[2 * k] == stHeader.as32Id[c] && !abTaken[c]) {
                        s32Found = c;
                        break;
                    }
                for (int p = 0; p < k && s32Found >= 0; ++p)
                    if (stNext.as32Component[p] == s32Found) s32Found = -1;
                if (s32Found < 0) bUnsure = true;
                abTaken[k] = true;
                stNext.as32Component[k] = s32Found;
            }
            if (bUnsure) break;
            stNext.s32Ss = pu8Scan[2 * s32Count];
            stNext.s32Se = pu8Scan[2 * s32Count + 1];
            stNext.s32Ah = pu8Scan[2 * s32Count + 2] >> 4;
            stNext.s32Al = pu8Scan[2 * s32Count + 2] & 15;
            stScan = stNext;
            sizePos = i + 1 + sizeLength;
            break;
        }
        if (!bUnsure) continue;
        // The upper bound from here on: every FF DA a scan that codes and refines every
        // coefficient of every component.
        std::uint64_t u64FrameBlocks = 0;
        for (int c = 0; c < stHeader.s32Components; ++c) u64FrameBlocks += stHeader.au64McuBlocks[c];
        for (std::size_t sizeScans = JpegScanBound(pu8Data + i - 1, sizeBytes - i + 1);
             sizeScans > 0 && stCost.u64FirstCoverage <= u64FirstLimit && stCost.u64Work <= u64WorkLimit; --sizeScans) {
            stCost.u64FirstCoverage += u64FrameBlocks * 64;
            stCost.u64Work += u64FrameBlocks * (kJpegWorkPerBlock + kJpegWorkPerDcFirstBlock + 64);
        }
        return stCost;
    }
}

// The work of libjpeg's own progressive encoding of the frame (jpeg_simple_progression in
// jcparam.c, the script of every progressive writer measured): for YCbCr its 10 scans, for any
// other colour space 2 DC scans (one per component beyond 4 components) and 4 AC scans per
// component.
std::uint64_t JpegProgressiveWork(const JpegHeader& stFrame) {
    JpegHeader stHeader = stFrame;
    stHeader.bProgressive = true;
    JpegScanCost stCost;
    auto fnScan = [&](int s32Component, int s32Ss, int s32Se, int s32Ah) {
        JpegScan stScan;
        stScan.s32Ss = s32Ss;
        stScan.s32Se = s32Se;
        stScan.s32Ah = s32Ah;
        if (s32Component >= 0) {
            stScan.s32Components = 1;
            stScan.as32Component[0] = s32Component;
        } else {
            stScan.s32Components = stHeader.s32Components;
            for (int c = 0; c < stHeader.s32Components; ++c) stScan.as32Component[c] = c;
        }
        AddJpegScan(stHeader, stScan, &stCost);
    };
    const int s32Components = stHeader.s32Components;
    auto fnDc = [&](int s32Ah) {
        if (s32Components <= kJpegMaxScanComponents) fnScan(-1, 0, 0, s32Ah);
        else
            for (int c = 0; c < s32Components; ++c) fnScan(c, 0, 0, s32Ah);
    };
    if (s32Components == 3 && stHeader.bYCbCr) {
        fnDc(0);
        fnScan(0, 1, 5, 0);
        fnScan(2, 1, 63, 0);
        fnScan(1, 1, 63, 0);
        fnScan(0, 6, 63, 0);
        fnScan(0, 1, 63, 2);
        fnDc(1);
        fnScan(2, 1, 63, 1);
        fnScan(1, 1, 63, 1);
        fnScan(0, 1, 63, 1);
    } else {
        fnDc(0);
        for (int c = 0; c < s32Components; ++c) fnScan(c, 1, 5, 0);
        for (int c = 0; c < s32Components; ++c) fnScan(c, 6, 63, 0);
        for (int c = 0; c < s32Components; ++c) fnScan(c, 1, 63, 2);
        fnDc(1);
        for (int c = 0; c < s32Components; ++c) fnScan(c, 1, 63, 1);
    }
    return stCost.u64Work;
}

// Why decoding the scans of this JPEG would cost more than its frame, or an empty text: its
// first scans code the frame's coefficients more than once, or its scans take more than
// SV_MAX_JPEG_SCAN_WORK times the work of libjpeg's progressive encoding of the frame.
std::string JpegScanRefusal(const u8* pu8Data, std::size_t sizeBytes, const JpegHeader& stHeader) {
    std::uint64_t u64Coefficients = 0;
    for (int c = 0; c < stHeader.s32Components; ++c) u64Coefficients += stHeader.au64McuBlocks[c] * 64;
    const std::uint64_t u64Reference = JpegProgressiveWork(stHeader);
    const std::uint64_t u64Limit = u64Reference * SV_MAX_JPEG_SCAN_WORK;
    const JpegScanCost stCost = JpegScansCost(pu8Data, sizeBytes, stHeader, u64Coefficients, u64Limit);
    if (stCost.u64FirstCoverage > u64Coefficients) return "JPEG first scans coding the frame's coefficients more than once";
    if (stCost.u64Work > u64Limit)
        return "JPEG scans of more than " + std::to_string(SV_MAX_JPEG_SCAN_WORK) +
               " times the work of a progressive encoding of the frame";
    return std::string();
}

// ---- BMP --------------------------------------------------------------------------------

// The info header after the 14-byte file header, read as OpenCV's BMP reader reads it: a
// header of 36 bytes or more holds the width and the height as 32-bit signed numbers (a
// negative height stores the rows top down), the 12-byte core header as 16-bit unsigned ones.
// Of the longer headers only the sizes the BMP versions define are taken (40, 52, 56, 64, 108,
// 124): the other sizes OpenCV would read are written by no encoder.
bool BmpSize(const u8* pu8Data, std::size_t sizeBytes, std::uint32_t* pu32Width, std::uint32_t* pu32Height) {
    if (sizeBytes < 18) return false;
    const std::uint32_t u32Header = LittleEndian32(pu8Data + 14);
    if (u32Header == 12) {
        if (sizeBytes < 22) return false;
        *pu32Width = std::uint32_t(pu8Data[18]) | (std::uint32_t(pu8Data[19]) << 8);
        *pu32Height = std::uint32_t(pu8Data[20]) | (std::uint32_t(pu8Data[21]) << 8);
        return true;
    }
    if (u32Header != 40 && u32Header != 52 && u32Header != 56 && u32Header != 64 && u32Header != 108 &&
        u32Header != 124)
        return false;
    if (sizeBytes < 26) return false;
    const s64 s64Width = static_cast<s32>(LittleEndian32(pu8Data + 18));
    const s64 s64Height = static_cast<s32>(LittleEndian32(pu8Data + 22));
    if (s64Width < 0) return false;
    *pu32Width = static_cast<std::uint32_t>(s64Width);
    *pu32Height = static_cast<std::uint32_t>(s64Height < 0 ? -s64Height : s64Height);
    return true;
}

// ---- PBM / PGM / PPM --------------------------------------------------------------------

bool IsPnmSpace(u8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(u8 c) { return c >= '0' && c <= '9'; }

// One number of a PNM header as OpenCV's PxM reader reads it: white space and '#' comments
// (to the end of their line) are skipped up to the first digit, any other byte is an error;
// then digits up to the first non-digit, which is consumed with them, so "1#3" is the number 1
// followed by the number 3. A value above INT_MAX is an error there too.
bool PnmNumber(const u8* pu8Data, std::size_t sizeBytes, std::size_t* psizePos, std::uint32_t* pu32Value) {
    std::size_t i = *psizePos;
    for (;;) {
        if (i >= sizeBytes) return false;
        const u8 c = pu8Data[i];
        if (IsDigit(c)) break;
        if (c == '#') {
            do {
                if (++i >= sizeBytes) return false;
            } while (pu8Data[i] != '\n' && pu8Data[i] != '\r');
            ++i;
        } else if (IsPnmSpace(c)) {
            ++i;
        } else {
            return false;
        }
    }
    std::uint64_t u64Value = 0;
    for (; i < sizeBytes && IsDigit(pu8Data[i]); ++i) {
        u64Value = u64Value * 10 + (pu8Data[i] - '0');
        if (u64Value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    }
    // OpenCV reads one byte past the digits; at the end of the bytes that read fails.
    if (i >= sizeBytes) return false;
    *psizePos = i + 1;
    *pu32Value = static_cast<std::uint32_t>(u64Value);
    return true;
}

// P1..P6: the magic and one white-space byte (OpenCV's signature test), then width, height and,
// but for PBM, the largest sample value, which OpenCV takes from 1 to 65535.
bool PnmSize(const u8* pu8Data, std::size_t sizeBytes, std::uint32_t* pu32Width, std::uint32_t* pu32Height) {
    if (sizeBytes < 3 || !IsPnmSpace(pu8Data[2])) return false;
    std::size_t sizePos = 2;
    if (!PnmNumber(pu8Data, sizeBytes, &sizePos, pu32Width) || !PnmNumber(pu8Data, sizeBytes, &sizePos, pu32Height))
        return false;
    if (pu8Data[1] == '1' || pu8Data[1] == '4') return true;
    std::uint32_t u32MaxValue = 0;
    return PnmNumber(pu8Data, sizeBytes, &sizePos, &u32MaxValue) && u32MaxValue >= 1 && u32MaxValue <= 65535;
}

// ---- TIFF -------------------------------------------------------------------------------

// TIFF magic: classic ("II*\0", "MM\0*") and BigTIFF ("II+\0", "MM\0+"), which libtiff reads
// alike; OpenCV's TIFF decoder takes both.
bool IsTiff(const u8* pu8Data, std::size_t sizeBytes) {
    if (sizeBytes < 4) return false;
    return std::memcmp(pu8Data, "II*\0", 4) == 0 || std::memcmp(pu8Data, "MM\0*", 4) == 0 ||
           std::memcmp(pu8Data, "II+\0", 4) == 0 || std::memcmp(pu8Data, "MM\0+", 4) == 0;
}

std::uint64_t RoundUp16(std::uint64_t u64Value) { return (u64Value + 15) / 16 * 16; }

// An unsigned number of u32Bytes bytes at p in the file's byte order.
std::uint64_t TiffNumber(const u8* p, std::uint32_t u32Bytes, bool bBigEndian) {
    std::uint64_t u64Value = 0;
    for (std::uint32_t i = 0; i < u32Bytes; ++i) {
        const std::uint32_t u32Index = bBigEndian ? i : u32Bytes - 1 - i;
        u64Value = (u64Value << 8) | p[u32Index];
    }
    return u64Value;
}

// Bytes of one value of a TIFF field type (1 BYTE to 18 IFD8); a type libtiff does not know
// (it skips such an entry) counts as the largest.
std::uint64_t TiffTypeBytes(std::uint64_t u64Type) {
    switch (u64Type) {
        case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2;                  // SHORT, SSHORT
        case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
        default: return 8;                         // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
    }
}

// What the first directory holds, read entry by entry as it stands, before libtiff reads it.
// libtiff keeps the first entry of a tag and ignores its repeats; a value is one number of an
// integer type in the entry itself (libtiff refuses the directory otherwise).
struct TiffDirectory {
    std::uint64_t u64Entries = 0;     // entries the directory declares
    std::uint64_t u64TagBytes = 0;    // their data libtiff copies, each range cut at the end of the file
    std::uint64_t u64ArrayValues = 0; // values of the largest StripOffsets, StripByteCounts, TileOffsets or TileByteCounts
    std::uint16_t u16ArrayTag = 0;    // which of those
    std::uint64_t u64Width = 0, u64Height = 0, u64TileWidth = 0, u64TileHeight = 0;
    // The largest value of any ImageWidth (ImageLength) entry of one integer, repeats included:
    // where the first entry of a tag does not read, libtiff may take a later one.
    std::uint64_t u64LargestWidth = 0, u64LargestHeight = 0;
    std::uint64_t u64Samples = 1, u64Planar = PLANARCONFIG_CONTIG, u64Orientation = ORIENTATION_TOPLEFT;
    bool bWidth = false, bHeight = false, bTiled = false;
};

// Walks the header and the first directory's entries: the entries libtiff would read, and those
// past the end of the file it fails on, so the data counted are never fewer than libtiff copies;
// values that fit in an entry are copied from the directory itself. Linear in the entries.
TiffDirectory TiffWalkDirectory(const u8* pu8Data, std::size_t sizeBytes) {
    TiffDirectory stDir;
    const bool bBigEndian = pu8Data[0] == 'M';
    const bool bBig = TiffNumber(pu8Data + 2, 2, bBigEndian) == 43;
    const std::uint32_t u32Offset = bBig ? 8u : 4u;  // bytes of an offset, a count, an entry's value
    const std::uint64_t u64Header = bBig ? 16 : 8;
    if (sizeBytes < u64Header) return stDir;
    const std::uint64_t u64Directory = TiffNumber(pu8Data + (bBig ? 8 : 4), u32Offset, bBigEndian);
    const std::uint32_t u32CountBytes = bBig ? 8u : 2u;
    if (u64Directory >= sizeBytes || sizeBytes - u64Directory < u32CountBytes) return stDir;
    stDir.u64Entries = TiffNumber(pu8Data + u64Directory, u32CountBytes, bBigEndian);
    if (stDir.u64Entries > SV_MAX_TIFF_DIRECTORY_ENTRIES) return stDir;
    const std::uint64_t u64EntryBytes = bBig ? 20 : 12;
    const std::uint64_t u64Room = (sizeBytes - u64Directory - u32CountBytes) / u64EntryBytes;
    const std::uint64_t u64Walked = stDir.u64Entries < u64Room ? stDir.u64Entries : u64Room;
    // Tags seen once already (libtiff ignores their repeats), of those read here.
    std::uint32_t u32Seen = 0;
    for (std::uint64_t i = 0; i < u64Walked; ++i) {
        const u8* pu8Entry = pu8Data + u64Directory + u32CountBytes + i * u64EntryBytes;
        const std::uint16_t u16Tag = static_cast<std::uint16_t>(TiffNumber(pu8Entry, 2, bBigEndian));
        const std::uint64_t u64Type = TiffNumber(pu8Entry + 2, 2, bBigEndian);
        const std::uint64_t u64Count = TiffNumber(pu8Entry + 4, u32Offset, bBigEndian);
        // Past the file's size the product is not needed: the range is cut there.
        const std::uint64_t u64Bytes =
            u64Count > sizeBytes ? std::uint64_t(sizeBytes) + 1 : u64Count * TiffTypeBytes(u64Type);
        if (u16Tag == TIFFTAG_STRIPOFFSETS || u16Tag == TIFFTAG_STRIPBYTECOUNTS || u16Tag == TIFFTAG_TILEOFFSETS ||
            u16Tag == TIFFTAG_TILEBYTECOUNTS) {
            if (u64Count > stDir.u64ArrayValues) {
                stDir.u64ArrayValues = u64Count;
                stDir.u16ArrayTag = u16Tag;
            }
        }
        // One unsigned or signed integer in the entry: the layout's fields.
        const bool bInteger = u64Type == 1 || u64Type == 3 || u64Type == 4 || u64Type == 6 || u64Type == 8 ||
                              u64Type == 9 || (bBig && (u64Type == 16 || u64Type == 17));
        const int s32Field = u16Tag == TIFFTAG_IMAGEWIDTH      ? 0
                             : u16Tag == TIFFTAG_IMAGELENGTH   ? 1
                             : u16Tag == TIFFTAG_TILEWIDTH     ? 2
                             : u16Tag == TIFFTAG_TILELENGTH    ? 3
                             : u16Tag == TIFFTAG_SAMPLESPERPIXEL ? 4
                             : u16Tag == TIFFTAG_PLANARCONFIG  ? 5
                             : u16Tag == TIFFTAG_ORIENTATION   ? 6
                                                               : -1;
        if ((s32Field == 0 || s32Field == 1) && bInteger && u64Count == 1) {
            const std::uint64_t u64Side = TiffNumber(pu8Entry + 4 + u32Offset, static_cast<std::uint32_t>(TiffTypeBytes(u64Type)), bBigEndian);
            std::uint64_t& u64Largest = s32Field == 0 ? stDir.u64LargestWidth : stDir.u64LargestHeight;
            u64Largest = std::max(u64Largest, u64Side);
        }
        if (s32Field >= 0 && !(u32Seen & (1u << s32Field))) {
            u32Seen |= 1u << s32Field;
            if (bInteger && u64Count == 1) {
                const std::uint64_t u64Value = TiffNumber(pu8Entry + 4 + u32Offset, static_cast<std::uint32_t>(TiffTypeBytes(u64Type)), bBigEndian);
                switch (s32Field) {
                    case 0: stDir.u64Width = u64Value; stDir.bWidth = true; break;
                    case 1: stDir.u64Height = u64Value; stDir.bHeight = true; break;
                    case 2: stDir.u64TileWidth = u64Value; stDir.bTiled = true; break;
                    case 3: stDir.u64TileHeight = u64Value; stDir.bTiled = true; break;
                    case 4: stDir.u64Samples = u64Value; break;
                    case 5: stDir.u64Planar = u64Value; break;
                    default: stDir.u64Orientation = u64Value; break;
                }
            }
        }
        if (u64Bytes <= u32Offset || stDir.u64TagBytes > sizeBytes) continue;
        const std::uint64_t u64Data = TiffNumber(pu8Entry + 4 + u32Offset, u32Offset, bBigEndian);
        if (u64Data >= sizeBytes) continue;
        const std::uint64_t u64Left = sizeBytes - u64Data;
        stDir.u64TagBytes += u64Bytes < u64Left ? u64Bytes : u64Left;
    }
    return stDir;
}

// Why libtiff's directory read (TIFFClientOpen, in this check and in OpenCV's decoder) would cost
// more than the frame, or an empty text.
// - Entries: libtiff merges a field of its own for every tag it does not know and adds each
//   value to a list it searches for every new one, a cost that grows with the square of the
//   entries; a directory may hold SV_MAX_TIFF_DIRECTORY_ENTRIES entries.
// - Tags' data: libtiff copies every entry's data and keeps it until the file is closed; writers
//   store each entry's data once, so the data of all entries, added up, hold no more bytes than
//   the file. Entries pointing at shared bytes would have libtiff copy those once per entry.
// - Strip and tile arrays: libtiff holds every value of StripOffsets, StripByteCounts,
//   TileOffsets and TileByteCounts as 8 bytes, whatever type the file stores them in. A frame
//   the loader takes needs at most one strip per row and plane, or one tile per tile cell and
//   plane, of at most 4 planes (OpenCV's decoder takes 1 to 4 samples a pixel) and tiles of at
//   least 16 pixels a side (smaller ones are refused below); an array may hold no more values.
std::string TiffDirectoryRefusal(const TiffDirectory& stDir, std::size_t sizeBytes) {
    if (stDir.u64Entries > SV_MAX_TIFF_DIRECTORY_ENTRIES)
        return "TIFF directory of " + std::to_string(stDir.u64Entries) + " entries, more than " +
               std::to_string(SV_MAX_TIFF_DIRECTORY_ENTRIES);
    if (stDir.u64TagBytes > sizeBytes)
        return "TIFF tags reading more than the " + std::to_string(sizeBytes) + " bytes of the file";
    if (!stDir.bWidth || !stDir.bHeight) return std::string();  // libtiff refuses the directory
    const std::uint64_t u64Planes =
        stDir.u64Planar == PLANARCONFIG_SEPARATE && stDir.u64Samples > 1 ? std::min<std::uint64_t>(stDir.u64Samples, 4) : 1;
    // Larger frames are refused from their size (ISV_CheckImageBytes), before libtiff reads them.
    if (stDir.u64Width > SV_MAX_IMAGE_SIDE || stDir.u64Height > SV_MAX_IMAGE_SIDE) return std::string();
    std::uint64_t u64Cells = stDir.u64Height;
    if (stDir.bTiled) {
        const std::uint64_t u64TileWidth = std::max<std::uint64_t>(stDir.u64TileWidth == 0 ? stDir.u64Width : stDir.u64TileWidth, 16);
        const std::uint64_t u64TileHeight =
            std::max<std::uint64_t>(stDir.u64TileHeight == 0 ? stDir.u64Height : stDir.u64TileHeight, 16);
        u64Cells = (stDir.u64Width + u64TileWidth - 1) / u64TileWidth * ((stDir.u64Height + u64TileHeight - 1) / u64TileHeight);
    }
    const std::uint64_t u64Needed = u64Cells * u64Planes;
    if (stDir.u64ArrayValues <= u64Needed) return std::string();
    const char* pszTag = stDir.u16ArrayTag == TIFFTAG_STRIPOFFSETS     ? "StripOffsets"
                         : stDir.u16ArrayTag == TIFFTAG_STRIPBYTECOUNTS ? "StripByteCounts"
                         : stDir.u16ArrayTag == TIFFTAG_TILEOFFSETS     ? "TileOffsets"
                                                                        : "TileByteCounts";
    return std::string("TIFF ") + pszTag + " of " + std::to_string(stDir.u64ArrayValues) + " values, more than the " +
           std::to_string(u64Needed) + (stDir.bTiled ? " tiles" : " strips") + " of " + std::to_string(u64Planes) +
           (u64Planes == 1 ? " plane" : " planes") + " an image of " + std::to_string(stDir.u64Width) + " x " +
           std::to_string(stDir.u64Height) + " can need";
}

struct TiffSource {
    const u8* pu8Data;
    toff_t u64Size;
    toff_t u64Pos;
};

tsize_t TiffRead(thandle_t pvHandle, tdata_t pvOut, tsize_t s64Wanted) {
    TiffSource* pstSource = static_cast<TiffSource*>(pvHandle);
    if (s64Wanted <= 0 || pstSource->u64Pos >= pstSource->u64Size) return 0;
    const toff_t u64Left = pstSource->u64Size - pstSource->u64Pos;
    const toff_t u64Got = static_cast<toff_t>(s64Wanted) < u64Left ? static_cast<toff_t>(s64Wanted) : u64Left;
    std::memcpy(pvOut, pstSource->pu8Data + pstSource->u64Pos, static_cast<std::size_t>(u64Got));
    pstSource->u64Pos += u64Got;
    return static_cast<tsize_t>(u64Got);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t pvHandle, toff_t u64Offset, int s32Whence) {
    TiffSource* pstSource = static_cast<TiffSource*>(pvHandle);
    toff_t u64Base = 0;
    if (s32Whence == SEEK_CUR) u64Base = pstSource->u64Pos;
    else if (s32Whence == SEEK_END) u64Base = pstSource->u64Size;
    else if (s32Whence != SEEK_SET) return static_cast<toff_t>(-1);
    // Offsets are unsigned; a "negative" one relative to the current place or the end wraps.
    pstSource->u64Pos = u64Base + u64Offset;
    return pstSource->u64Pos;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t pvHandle) { return static_cast<TiffSource*>(pvHandle)->u64Size; }
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}
int TiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }  // handled: silent

// Bytes per pixel of the buffer OpenCV reads a TIFF tile or strip into when it decodes to 8-bit
// colour: RGBA from TIFFReadRGBATile / TIFFReadRGBAStrip.
constexpr std::uint64_t kTiffTileBytesPerPixel = 4;

// What a TIFF's first directory declares, read by libtiff as OpenCV's TIFF decoder reads it.
// A strip is a segment of the image's width and u32RowsPerStrip rows, a tile one of the tile's
// size; OpenCV reads each segment once, into a buffer of a whole segment.
struct TiffLayout {
    std::uint32_t u32Width = 0;
    std::uint32_t u32Height = 0;
    bool bTiled = false;
    std::uint32_t u32TileWidth = 0;
    std::uint32_t u32TileHeight = 0;
    std::uint32_t u32RowsPerStrip = 0;  // strips only, as OpenCV takes it (missing, 0 or 2^32-1: the height)
    std::uint16_t u16Orientation = ORIENTATION_TOPLEFT;
    std::string strSegmentRefusal;  // why decoding its segments would cost more than its frame, or empty
    bool bDecodeMapped = false;     // uncompressed tiles (TiffLayoutRead says why)
};

// The frame of an abbreviated JPEG stream as libjpeg reads it after the tables of pu8Tables
// (none when sizeTables is 0), as libtiff's JPEG codec reads a strip: its sides rounded up to
// whole MCUs, the area libjpeg decodes. Nothing here may need a destructor (see JpegReadHeader).
bool JpegStreamArea(const u8* pu8Tables, std::size_t sizeTables, const u8* pu8Stream, std::size_t sizeStream,
                    std::uint64_t* pu64Area) {
    jpeg_decompress_struct stInfo;
    JpegError stError;
    JpegQuietErrors(&stInfo, &stError);
    if (setjmp(stError.stJump) != 0) {
        jpeg_destroy_decompress(&stInfo);
        return false;
    }
    jpeg_create_decompress(&stInfo);
    bool bRead = true;
    if (sizeTables > 0) {
        jpeg_mem_src(&stInfo, pu8Tables, static_cast<unsigned long>(sizeTables));
        bRead = jpeg_read_header(&stInfo, FALSE) == JPEG_HEADER_TABLES_ONLY;
    }
    if (bRead) {
        jpeg_mem_src(&stInfo, pu8Stream, static_cast<unsigned long>(sizeStream));
        bRead = jpeg_read_header(&stInfo, TRUE) == JPEG_HEADER_OK;
    }
    if (bRead) {
        const std::uint64_t u64McuWidth = 8u * static_cast<unsigned>(stInfo.max_h_samp_factor);
        const std::uint64_t u64McuHeight = 8u * static_cast<unsigned>(stInfo.max_v_samp_factor);
        *pu64Area = (stInfo.image_width + u64McuWidth - 1) / u64McuWidth * u64McuWidth *
                    ((stInfo.image_height + u64McuHeight - 1) / u64McuHeight * u64McuHeight);
    }
    jpeg_destroy_decompress(&stInfo);
    return bRead;
}

// The largest dictionary the blocks of an LZMA stream (libtiff's LZMA codec: one .xz stream a
// segment) declare, bytes: what liblzma allocates for a block before it decodes a byte of it,
// whatever the block decodes to. The blocks are walked as liblzma reads them: after the stream
// header, each block header (its filter flags; LZMA2's dictionary is one byte of properties),
// then the block's LZMA2 chunks by the sizes their headers give, its padding and its check, up
// to the index. The walk stops where liblzma would fail (a reserved filter or flag, a chunk
// header LZMA2 does not define, bytes running out), so it never counts fewer blocks than liblzma
// decodes. Linear in the blocks and chunks (a chunk holds up to 64 KiB).
std::uint64_t LzmaDictionary(const u8* pu8Data, std::size_t sizeBytes) {
    static const u8 kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0};
    if (sizeBytes < 12 || std::memcmp(pu8Data, kMagic, 6) != 0 || pu8Data[6] != 0 || pu8Data[7] > 15) return 0;
    static const std::uint32_t kCheckBytes[16] = {0, 4, 4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64};
    const std::uint64_t u64Check = kCheckBytes[pu8Data[7]];
    // A variable-length integer of the .xz format at *pu64Pos, below u64End; false past it.
    auto fnNumber = [&](std::uint64_t* pu64Pos, std::uint64_t u64End, std::uint64_t* pu64Value) {
        *pu64Value = 0;
        for (int i = 0; i < 9; ++i) {
            if (*pu64Pos >= u64End) return false;
            const u8 u8Byte = pu8Data[(*pu64Pos)++];
            *pu64Value |= std::uint64_t(u8Byte & 0x7F) << (7 * i);
            if ((u8Byte & 0x80) == 0) return true;
        }
        return false;
    };
    std::uint64_t u64Largest = 0;
    std::uint64_t u64Pos = 12;
    while (u64Pos < sizeBytes && pu8Data[u64Pos] != 0) {  // 0: the index
        const std::uint64_t u64Block = u64Pos;
        const std::uint64_t u64HeaderEnd = u64Block + (std::uint64_t(pu8Data[u64Block]) + 1) * 4;
        if (u64HeaderEnd > sizeBytes) break;
        const u8 u8Flags = pu8Data[u64Block + 1];
        if (u8Flags & 0x3C) break;  // reserved flags
        std::uint64_t u64At = u64Block + 2, u64Value = 0;
        if ((u8Flags & 0x40) && !fnNumber(&u64At, u64HeaderEnd - 4, &u64Value)) break;  // compressed size
        if ((u8Flags & 0x80) && !fnNumber(&u64At, u64HeaderEnd - 4, &u64Value)) break;  // uncompressed size
        bool bFilters = true, bLzma2 = false;
        for (int f = 0; f <= (u8Flags & 3) && bFilters; ++f) {
            std::uint64_t u64Id = 0, u64Properties = 0;
            bFilters = fnNumber(&u64At, u64HeaderEnd - 4, &u64Id) && u64Id < (std::uint64_t(1) << 62) &&
                       fnNumber(&u64At, u64HeaderEnd - 4, &u64Properties) && u64Properties <= u64HeaderEnd - 4 - u64At;
            if (!bFilters) break;
            if (u64Id == 0x21 && u64Properties == 1) {
                const u8 u8Dictionary = pu8Data[u64At];
                if (u8Dictionary > 40) bFilters = false;
                else {
                    const std::uint64_t u64Dictionary =
                        u8Dictionary == 40 ? 0xFFFFFFFFull : (std::uint64_t(2) | (u8Dictionary & 1)) << (u8Dictionary / 2 + 11);
                    u64Largest = std::max(u64Largest, u64Dictionary);
                    bLzma2 = true;
                }
            }
            u64At += u64Properties;
        }
        if (!bFilters || !bLzma2) break;
        // The LZMA2 chunks up to the end marker (0): 1, 2 uncompressed chunks, 0x80 up LZMA ones.
        std::uint64_t u64Chunk = u64HeaderEnd;
        bool bEnded = false;
        while (u64Chunk < sizeBytes) {
            const u8 u8Control = pu8Data[u64Chunk];
            if (u8Control == 0) {
                bEnded = true;
                ++u64Chunk;
                break;
            }
            if (u8Control == 1 || u8Control == 2) {
                if (u64Chunk + 3 > sizeBytes) break;
                u64Chunk += 3 + ((std::uint64_t(pu8Data[u64Chunk + 1]) << 8) | pu8Data[u64Chunk + 2]) + 1;
            } else if (u8Control >= 0x80) {
                if (u64Chunk + 5 > sizeBytes) break;
                u64Chunk += (u8Control >= 0xC0 ? 6 : 5) + ((std::uint64_t(pu8Data[u64Chunk + 3]) << 8) | pu8Data[u64Chunk + 4]) + 1;
            } else {
                break;
            }
        }
        if (!bEnded) break;
        u64Pos = u64Block + (u64Chunk - u64Block + 3) / 4 * 4 + u64Check;
    }
    return u64Largest;
}

// The largest window the frames of a ZSTD segment (libtiff's ZSTD codec) have the decoder buffer,
// bytes: zstd's streaming decoder allocates a buffer of the frame's window, or of its content
// size where the header gives one and it is smaller, before it decodes a byte. The frames are
// walked as zstd reads them: skippable frames by their size, a frame's header, then its blocks
// by the sizes their headers give, to its checksum. The walk stops where zstd would fail (a
// reserved bit or block type, a window above the 2^27 bytes zstd takes by default, bytes running
// out). A frame in a format of zstd before 1.0 (magic FD2FB51E to FD2FB527), which zstd still
// decodes, buffering what its own header declares, sets *pbLegacy: libtiff's ZSTD codec came
// after zstd 1.0 and every writer's frames are of the current format. Linear in the frames and
// blocks.
std::uint64_t ZstdWindow(const u8* pu8Data, std::size_t sizeBytes, bool* pbLegacy) {
    std::uint64_t u64Largest = 0;
    std::uint64_t u64Pos = 0;
    while (u64Pos + 4 <= sizeBytes) {
        const std::uint32_t u32Magic = LittleEndian32(pu8Data + u64Pos);
        if ((u32Magic & 0xFFFFFFF0u) == 0x184D2A50u) {
            if (u64Pos + 8 > sizeBytes) break;
            u64Pos += 8 + std::uint64_t(LittleEndian32(pu8Data + u64Pos + 4));
            continue;
        }
        if (u32Magic >= 0xFD2FB51Eu && u32Magic <= 0xFD2FB527u) {
            *pbLegacy = true;
            break;
        }
        if (u32Magic != 0xFD2FB528u || u64Pos + 5 > sizeBytes) break;
        const u8 u8Descriptor = pu8Data[u64Pos + 4];
        if (u8Descriptor & 0x08) break;  // reserved bit
        const bool bSingleSegment = (u8Descriptor & 0x20) != 0;
        static const std::uint32_t kDictionaryIdBytes[4] = {0, 1, 2, 4};
        const std::uint32_t u32SizeFlag = u8Descriptor >> 6;
        const std::uint32_t u32ContentBytes = u32SizeFlag == 0 ? (bSingleSegment ? 1 : 0) : (1u << u32SizeFlag);
        std::uint64_t u64At = u64Pos + 5;
        std::uint64_t u64Window = 0;
        if (!bSingleSegment) {
            if (u64At >= sizeBytes) break;
            const u8 u8Window = pu8Data[u64At++];
            const std::uint64_t u64Base = std::uint64_t(1) << (10 + (u8Window >> 3));
            u64Window = u64Base + u64Base / 8 * (u8Window & 7);
        }
        u64At += kDictionaryIdBytes[u8Descriptor & 3];
        if (u64At + u32ContentBytes > sizeBytes) break;
        std::uint64_t u64Content = std::numeric_limits<std::uint64_t>::max();
        if (u32ContentBytes > 0) {
            u64Content = TiffNumber(pu8Data + u64At, u32ContentBytes, false) + (u32ContentBytes == 2 ? 256 : 0);
            u64At += u32ContentBytes;
        }
        if (bSingleSegment) u64Window = u64Content;
        if (u64Window > (std::uint64_t(1) << 27)) break;  // zstd refuses the frame before buffering
        u64Largest = std::max(u64Largest, std::min(u64Window, u64Content));
        // Blocks: 3 bytes, the last flag, the type (raw, RLE, compressed) and the size.
        bool bLast = false;
        while (!bLast && u64At + 3 <= sizeBytes) {
            const std::uint32_t u32Block = std::uint32_t(pu8Data[u64At]) | (std::uint32_t(pu8Data[u64At + 1]) << 8) |
                                           (std::uint32_t(pu8Data[u64At + 2]) << 16);
            bLast = (u32Block & 1) != 0;
            const std::uint32_t u32Type = (u32Block >> 1) & 3;
            if (u32Type == 3) break;
            u64At += 3 + (u32Type == 1 ? 1 : (u32Block >> 3));
        }
        if (!bLast) break;
        u64Pos = u64At + ((u8Descriptor & 0x04) ? 4 : 0);
    }
    return u64Largest;
}

// Why OpenCV's segment buffer for this TIFF would cost more than its frame, or an empty text.
// OpenCV allocates one RGBA buffer of a whole tile, or of a whole strip of RowsPerStrip rows
// (libtiff keeps the value the file gives, also above the image's height). A segment never
// needs to be larger than the image rounded up to 16 (tile sides are multiples of 16); a larger
// one is taken while its buffer stays within SV_MAX_TIFF_SPARE_TILE_BYTES, as the default tiles
// of libtiff and ImageMagick and libtiff's default strips on small images are.
std::string TiffBufferRefusal(const TiffLayout& stLayout) {
    const std::uint32_t u32SegmentWidth = stLayout.bTiled ? stLayout.u32TileWidth : stLayout.u32Width;
    const std::uint32_t u32SegmentHeight = stLayout.bTiled ? stLayout.u32TileHeight : stLayout.u32RowsPerStrip;
    if (u32SegmentWidth <= RoundUp16(stLayout.u32Width) && u32SegmentHeight <= RoundUp16(stLayout.u32Height))
        return std::string();
    const std::uint64_t u64Buffer = std::uint64_t(u32SegmentWidth) * u32SegmentHeight * kTiffTileBytesPerPixel;
    if (u64Buffer <= SV_MAX_TIFF_SPARE_TILE_BYTES) return std::string();
    const std::string strImage =
        " for an image of " + std::to_string(stLayout.u32Width) + " x " + std::to_string(stLayout.u32Height);
    if (!stLayout.bTiled) return "TIFF strips of " + std::to_string(u32SegmentHeight) + " rows" + strImage;
    return "TIFF tiles of " + std::to_string(u32SegmentWidth) + " x " + std::to_string(u32SegmentHeight) +
           " pixels" + strImage;
}

// Why the pixels libtiff decodes for the tiles OpenCV reads would cost more than the frame, or an
// empty text. OpenCV reads each tile position once (TIFFReadRGBATile), and libtiff decodes the
// whole tile of every plane for it, also the part outside the image. Tiles of up to 512 (the
// writers' largest default) leave less than one tile across and one down beyond the image, a
// border of SV_TIFF_TILE_BORDER; beyond it the tiles may hold SV_MAX_TIFF_TILE_DECODE times the
// frame's pixels. Strips are never decoded beyond the image's rows.
std::string TiffDecodedRefusal(const TiffLayout& stLayout) {
    if (!stLayout.bTiled) return std::string();
    const std::uint64_t u64Across = (std::uint64_t(stLayout.u32Width) + stLayout.u32TileWidth - 1) / stLayout.u32TileWidth;
    const std::uint64_t u64Down = (std::uint64_t(stLayout.u32Height) + stLayout.u32TileHeight - 1) / stLayout.u32TileHeight;
    const std::uint64_t u64Decoded = u64Across * stLayout.u32TileWidth * u64Down * stLayout.u32TileHeight;
    const std::uint64_t u64Frame = std::uint64_t(stLayout.u32Width) * stLayout.u32Height;
    const std::uint64_t u64Border =
        std::uint64_t(SV_TIFF_TILE_BORDER) * (std::uint64_t(stLayout.u32Width) + stLayout.u32Height + SV_TIFF_TILE_BORDER);
    if (u64Decoded <= u64Frame * SV_MAX_TIFF_TILE_DECODE + u64Border) return std::string();
    return "TIFF tiles of " + std::to_string(stLayout.u32TileWidth) + " x " + std::to_string(stLayout.u32TileHeight) +
           " pixels decoding " + std::to_string(u64Decoded) + " pixels for an image of " +
           std::to_string(stLayout.u32Width) + " x " + std::to_string(stLayout.u32Height) + ", more than " +
           std::to_string(SV_MAX_TIFF_TILE_DECODE) + " times its pixels and a border of " +
           std::to_string(SV_TIFF_TILE_BORDER);
}

// The set-up of one call of libtiff's RGBA reader, in units of the honest decoding of one pixel
// (libjpeg's progressive decoding of a camera-like frame, one core). OpenCV reads a TIFF into
// 8-bit colour one tile, or one strip of all planes, per call of TIFFReadRGBATile /
// TIFFReadRGBAStrip; each call builds the conversion of the path libtiff picks for its samples
// afresh (TIFFRGBAImageBegin) and starts a stream of every plane's segment. The prices are each
// kind's time per call beyond its pixels against that unit, measured on 16 x 16 tiles and strips
// of one row against the same frames in large segments: docs/measurements.md, "Image files",
// "TIFF decoder set-ups" (build/tools/imageload_costs setup).
constexpr std::uint64_t kTiffCallSetup = 100;             // the call itself and OpenCV's copy of it
constexpr std::uint64_t kTiffCieLabSetup = 5000;          // CIELab to RGB
constexpr std::uint64_t kTiffSixteenBitColourSetup = 1400;  // 16-bit samples to 8 bits, on the RGB path
constexpr std::uint64_t kTiffUnassociatedSetup = 400;     // unassociated alpha, on the RGB path
constexpr std::uint64_t kTiffYCbCrSetup = 120;            // YCbCr to RGB (a JPEG stream converts itself)

std::uint64_t TiffStreamSetup(std::uint16_t u16Compression) {
    switch (u16Compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_PACKBITS:
        case COMPRESSION_LZW: return 20;
        case COMPRESSION_LERC: return 50;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return 80;
        case COMPRESSION_ZSTD: return 100;
        case COMPRESSION_JPEG:
        case COMPRESSION_LZMA: return 130;
        default: return 210;  // WebP and the rest: the costliest start measured
    }
}

// The set-up of one call of the RGBA reader for the open TIFF, in the units above: the call, a
// stream's start for every plane, and the tables of the path TIFFRGBAImageBegin picks
// (tif_getimage.c). The RGB path takes RGB, YCbCr in JPEG (whose codec gives RGB) and grey in
// separate planes of more than one sample (libtiff reads those as RGB): its 16-bit samples build
// the table from 16 to 8 bits, its unassociated alpha (the first extra sample's kind) the
// premultiplication table. Contiguous grey, palette and the other paths build small maps only.
std::uint64_t TiffCallSetup(TIFF* pstTiff, std::uint16_t u16Compression) {
    std::uint16_t u16Photometric = 0, u16Bits = 1, u16Samples = 1, u16Planar = PLANARCONFIG_CONTIG;
    TIFFGetField(pstTiff, TIFFTAG_PHOTOMETRIC, &u16Photometric);
    TIFFGetFieldDefaulted(pstTiff, TIFFTAG_BITSPERSAMPLE, &u16Bits);
    TIFFGetFieldDefaulted(pstTiff, TIFFTAG_SAMPLESPERPIXEL, &u16Samples);
    TIFFGetFieldDefaulted(pstTiff, TIFFTAG_PLANARCONFIG, &u16Planar);
    std::uint16_t u16Extra = 0;
    std::uint16_t* pu16ExtraKinds = nullptr;
    TIFFGetFieldDefaulted(pstTiff, TIFFTAG_EXTRASAMPLES, &u16Extra, &pu16ExtraKinds);
    const bool bSeparate = u16Planar == PLANARCONFIG_SEPARATE && u16Samples > 1;
    const bool bGrey = u16Photometric == PHOTOMETRIC_MINISBLACK || u16Photometric == PHOTOMETRIC_MINISWHITE;
    const bool bRgbPath = u16Photometric == PHOTOMETRIC_RGB || (bGrey && bSeparate) ||
                          (u16Photometric == PHOTOMETRIC_YCBCR && u16Compression == COMPRESSION_JPEG && !bSeparate);
    const bool bUnassociated = u16Extra > 0 && pu16ExtraKinds != nullptr && pu16ExtraKinds[0] == EXTRASAMPLE_UNASSALPHA;

    std::uint64_t u64Setup = kTiffCallSetup + TiffStreamSetup(u16Compression) * (bSeparate ? u16Samples : 1u);
    if (u16Photometric == PHOTOMETRIC_CIELAB) u64Setup += kTiffCieLabSetup;
    if (bRgbPath && u16Bits == 16) u64Setup += kTiffSixteenBitColourSetup;
    if (bRgbPath && bUnassociated) u64Setup += kTiffUnassociatedSetup;
    if (u16Photometric == PHOTOMETRIC_YCBCR && u16Compression != COMPRESSION_JPEG) u64Setup += kTiffYCbCrSetup;
    return u64Setup;
}

// Bytes of a row of one plane above which libtiff (tiffcp), GDAL and OpenCV write strips of one
// row by default: each takes libtiff's default strip (TIFFDefaultStripSize: 8192 bytes divided by
// the row's, at least 1 row), which is one row wherever a row holds more than half of 8 KiB, and
// two or more rows at or below it (ImageMagick, Pillow and tifffile write larger strips). Section
// "TIFF decoder set-ups"; the writers' files: tools/tiff_writers.py, build/tools/imageload_honest.
constexpr std::uint64_t kTiffOneRowStripBytes = 4096;

// Why the set-ups of the RGBA reader's calls for the open TIFF would cost more than its frame, or
// an empty text. OpenCV makes one call per tile position, or per strip of RowsPerStrip rows, every
// plane of it read by the same call. Where a row of a plane holds more than kTiffOneRowStripBytes,
// one call per row is taken as it is, the writers' default strips there; every other call's
// set-up, priced by TiffCallSetup, counts, and together they may take SV_MAX_TIFF_SETUP_WORK times
// the work of the frame's honest decoding, a frame under SV_TIFF_SETUP_SMALLEST_FRAME pixels
// counted as one of that many. A narrow frame's rows are no allowance: writers put several in a
// strip, and its tiles are priced like any others.
std::string TiffSetupRefusal(TIFF* pstTiff, const TiffLayout& stLayout, std::uint16_t u16Compression) {
    const std::uint64_t u64SegmentHeight = stLayout.bTiled ? stLayout.u32TileHeight : stLayout.u32RowsPerStrip;
    const std::uint64_t u64Across =
        stLayout.bTiled ? (std::uint64_t(stLayout.u32Width) + stLayout.u32TileWidth - 1) / stLayout.u32TileWidth : 1;
    const std::uint64_t u64Calls = u64Across * ((std::uint64_t(stLayout.u32Height) + u64SegmentHeight - 1) / u64SegmentHeight);
    const std::uint64_t u64Taken = TIFFScanlineSize64(pstTiff) > kTiffOneRowStripBytes ? stLayout.u32Height : 0;
    if (u64Calls <= u64Taken) return std::string();
    const std::uint64_t u64Work = (u64Calls - u64Taken) * TiffCallSetup(pstTiff, u16Compression);
    const std::uint64_t u64Pixels = std::uint64_t(stLayout.u32Width) * stLayout.u32Height;
    const bool bSmall = u64Pixels < SV_TIFF_SETUP_SMALLEST_FRAME;
    const std::uint64_t u64Frame = bSmall ? SV_TIFF_SETUP_SMALLEST_FRAME : u64Pixels;
    if (u64Work <= u64Frame * SV_MAX_TIFF_SETUP_WORK) return std::string();
    const std::uint64_t u64Tenths = u64Work * 10 / u64Frame;
    const std::string strSegments = stLayout.bTiled ? "TIFF tiles of " + std::to_string(stLayout.u32TileWidth) + " x " +
                                                          std::to_string(stLayout.u32TileHeight) + " pixels"
                                                    : "TIFF strips of " + std::to_string(stLayout.u32RowsPerStrip) +
                                                          (stLayout.u32RowsPerStrip == 1 ? " row" : " rows");
    return "decoder set-ups of " + strSegments + " taking " + std::to_string(u64Tenths / 10) + "." +
           std::to_string(u64Tenths % 10) + " times the work of " +
           (bSmall ? "a frame of " + std::to_string(SV_TIFF_SETUP_SMALLEST_FRAME) + " pixels" : std::string("the frame")) +
           ", more than " + std::to_string(SV_MAX_TIFF_SETUP_WORK);
}

// Why reading and decoding the strips or tiles of the open TIFF would cost more than its frame,
// or an empty text; pu8Data[0, sizeBytes) are the file's bytes. Linear in the file and in the
// number of segments: each segment's byte range is looked at once, and the ranges together
// may hold no more bytes than the file.
// - Old-style JPEG (compression 6) is refused: obsolete since 1995 and written by no current
//   camera or library, its decoder reassembles one JPEG stream from offsets anywhere in the file
//   by rules of its own, which no bound of the segments here describes.
// - OpenCV's segment buffer: TiffBufferRefusal.
// - Tile sides are multiples of 16 (TIFF 6.0 requires it; libtiff refuses to write other tiles):
//   smaller tiles make the per-tile work of libtiff and OpenCV outgrow the frame.
// - The pixels decoded for the tiles: TiffDecodedRefusal.
// - The decoder's set-up per tile or strip: TiffSetupRefusal.
// - libtiff reads each segment's bytes (offset, byte count) afresh; writers store each segment's
//   bytes once, so the ranges, cut at the end of the file, add up to less than the file. Segments
//   pointing at shared bytes would have the decoder read and decode those bytes once per segment.
// - JPEG (compression 7): each segment is a JPEG stream (after the JPEGTables tag's tables);
//   every scan of it walks the area it decodes. Its scans are bounded as a JPEG file's are (the
//   byte pairs FF DA in its range), and the scans times the pixels of each stream, added up,
//   may be at most SV_MAX_TIFF_JPEG_SCANS times the pixels of all segments. A strip holds whole
//   rows of MCUs (RowsPerStrip a multiple of 8 times the vertical sampling, but for a single
//   strip) and a tile whole MCUs, as JPEG-in-TIFF requires and libtiff writes: libjpeg decodes
//   whole MCU rows, so 1-row strips would cost 8 to 32 times their pixels.
std::string TiffSegmentRefusal(TIFF* pstTiff, const TiffLayout& stLayout, const u8* pu8Data, std::size_t sizeBytes) {
    std::uint16_t u16Compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(pstTiff, TIFFTAG_COMPRESSION, &u16Compression);
    if (u16Compression == COMPRESSION_OJPEG) return "old-style JPEG compression (TIFF compression 6)";
    const std::string strBuffer = TiffBufferRefusal(stLayout);
    if (!strBuffer.empty()) return strBuffer;
    const std::string strSegments = stLayout.bTiled ? "TIFF tiles" : "TIFF strips";
    if (stLayout.bTiled && (stLayout.u32TileWidth % 16 != 0 || stLayout.u32TileHeight % 16 != 0))
        return "TIFF tiles of " + std::to_string(stLayout.u32TileWidth) + " x " +
               std::to_string(stLayout.u32TileHeight) + " pixels, not multiples of 16";
    const std::string strDecoded = TiffDecodedRefusal(stLayout);
    if (!strDecoded.empty()) return strDecoded;
    const std::string strSetup = TiffSetupRefusal(pstTiff, stLayout, u16Compression);
    if (!strSetup.empty()) return strSetup;

    if (u16Compression == COMPRESSION_JPEG) {
        // libtiff's JPEG codec: the sampling of the first component is YCbCrSubsampling for YCbCr
        // (that of every other component 1), 1 for every other photometric interpretation.
        std::uint16_t u16Photometric = 0, u16SubH = 1, u16SubV = 1;
        TIFFGetField(pstTiff, TIFFTAG_PHOTOMETRIC, &u16Photometric);
        if (u16Photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(pstTiff, TIFFTAG_YCBCRSUBSAMPLING, &u16SubH, &u16SubV);
        // libjpeg takes sampling factors of 1 to 4; with any other no stream decodes.
        if (u16SubH < 1 || u16SubH > 4) u16SubH = 1;
        if (u16SubV < 1 || u16SubV > 4) u16SubV = 1;
        const std::uint32_t u32McuWidth = 8u * u16SubH, u32McuHeight = 8u * u16SubV;
        if (stLayout.bTiled && (stLayout.u32TileWidth % u32McuWidth != 0 || stLayout.u32TileHeight % u32McuHeight != 0))
            return "JPEG-compressed TIFF tiles of " + std::to_string(stLayout.u32TileWidth) + " x " +
                   std::to_string(stLayout.u32TileHeight) + " pixels, not whole MCUs of " + std::to_string(u32McuWidth) +
                   " x " + std::to_string(u32McuHeight);
        if (!stLayout.bTiled && stLayout.u32RowsPerStrip < stLayout.u32Height && stLayout.u32RowsPerStrip % u32McuHeight != 0)
            return "JPEG-compressed TIFF with RowsPerStrip " + std::to_string(stLayout.u32RowsPerStrip) +
                   ", not a multiple of its MCU height " + std::to_string(u32McuHeight);
    }
    const std::uint32_t u32Segments = stLayout.bTiled ? TIFFNumberOfTiles(pstTiff) : TIFFNumberOfStrips(pstTiff);
    std::uint64_t* pu64Offsets = nullptr;
    std::uint64_t* pu64Counts = nullptr;
    if (TIFFGetField(pstTiff, TIFFTAG_STRIPOFFSETS, &pu64Offsets) != 1 ||
        TIFFGetField(pstTiff, TIFFTAG_STRIPBYTECOUNTS, &pu64Counts) != 1 || pu64Offsets == nullptr ||
        pu64Counts == nullptr)
        return std::string();  // no segment can be read: the decoder fails without decoding
    // The bytes of segment i that libtiff can read: its range, cut at the end of the file.
    auto fnRange = [&](std::uint32_t i) -> std::uint64_t {
        if (pu64Offsets[i] >= sizeBytes) return 0;
        const std::uint64_t u64Left = sizeBytes - pu64Offsets[i];
        return pu64Counts[i] < u64Left ? pu64Counts[i] : u64Left;
    };
    std::uint64_t u64Read = 0;
    for (std::uint32_t i = 0; i < u32Segments && u64Read <= sizeBytes; ++i) u64Read += fnRange(i);
    if (u64Read > sizeBytes)
        return strSegments + " reading more than the " + std::to_string(sizeBytes) + " bytes of the file";
    if (u16Compression == COMPRESSION_LZMA || u16Compression == COMPRESSION_ZSTD) {
        const bool bLzma = u16Compression == COMPRESSION_LZMA;
        std::uint64_t u64Window = 0;
        bool bLegacy = false;
        for (std::uint32_t i = 0; i < u32Segments && !bLegacy; ++i) {
            const std::uint64_t u64Bytes = fnRange(i);
            if (u64Bytes == 0) continue;
            const u8* pu8Stream = pu8Data + pu64Offsets[i];
            u64Window = std::max(u64Window, bLzma ? LzmaDictionary(pu8Stream, static_cast<std::size_t>(u64Bytes))
                                                  : ZstdWindow(pu8Stream, static_cast<std::size_t>(u64Bytes), &bLegacy));
        }
        if (bLegacy) return "ZSTD streams in " + strSegments + " in a frame format of zstd before 1.0";
        if (u64Window > SV_MAX_TIFF_STREAM_WINDOW)
            return (bLzma ? "LZMA streams in " : "ZSTD streams in ") + strSegments + (bLzma ? " declaring a dictionary of " : " declaring a window of ") +
                   std::to_string(u64Window) + " bytes, more than " + std::to_string(SV_MAX_TIFF_STREAM_WINDOW);
    }
    if (u16Compression != COMPRESSION_JPEG) return std::string();

    // The tables the codec reads before every stream.
    std::uint32_t u32Tables = 0;
    const void* pvTables = nullptr;
    if (TIFFGetField(pstTiff, TIFFTAG_JPEGTABLES, &u32Tables, &pvTables) != 1 || pvTables == nullptr) u32Tables = 0;
    const std::uint32_t u32PerPlane =
        stLayout.bTiled ? u32Segments : (stLayout.u32Height + stLayout.u32RowsPerStrip - 1) / stLayout.u32RowsPerStrip;
    std::uint64_t u64Pixels = 0, u64ScanPixels = 0;
    for (std::uint32_t i = 0; i < u32Segments; ++i) {
        std::uint64_t u64Area = std::uint64_t(stLayout.u32TileWidth) * stLayout.u32TileHeight;
        const bool bLastStrip = !stLayout.bTiled && u32PerPlane > 0 && i % u32PerPlane == u32PerPlane - 1;
        if (!stLayout.bTiled) {
            const std::uint64_t u64Row = std::uint64_t(i % (u32PerPlane > 0 ? u32PerPlane : 1)) * stLayout.u32RowsPerStrip;
            const std::uint64_t u64Left = u64Row < stLayout.u32Height ? stLayout.u32Height - u64Row : 0;
            u64Area = std::uint64_t(stLayout.u32Width) *
                      (u64Left < stLayout.u32RowsPerStrip ? u64Left : stLayout.u32RowsPerStrip);
        }
        u64Pixels += u64Area;
        const std::uint64_t u64Bytes = fnRange(i);
        if (u64Bytes == 0) continue;
        const u8* pu8Stream = pu8Data + pu64Offsets[i];
        const std::uint64_t u64Scans = JpegScanBound(pu8Stream, static_cast<std::size_t>(u64Bytes));
        // libtiff takes a stream larger than its segment only in the last strip, taller than the
        // rows left; a stream of several scans is decoded whole before its first row is given.
        std::uint64_t u64StreamArea = 0;
        if (bLastStrip && u64Scans >= 2 &&
            JpegStreamArea(static_cast<const u8*>(pvTables), u32Tables, pu8Stream, static_cast<std::size_t>(u64Bytes),
                           &u64StreamArea) &&
            u64StreamArea > u64Area)
            u64Area = u64StreamArea;
        u64ScanPixels += u64Scans * u64Area;
    }
    if (u64ScanPixels > u64Pixels * SV_MAX_TIFF_JPEG_SCANS) {
        const std::uint64_t u64Tenths = u64Pixels > 0 ? u64ScanPixels * 10 / u64Pixels : 0;
        return "JPEG streams in " + strSegments + " of up to " + std::to_string(u64Tenths / 10) + "." +
               std::to_string(u64Tenths % 10) + " scans a pixel, more than " + std::to_string(SV_MAX_TIFF_JPEG_SCANS);
    }
    return std::string();
}

bool TiffLayoutRead(const u8* pu8Data, std::size_t sizeBytes, TiffLayout* pstLayout) {
    TiffSource stSource = {pu8Data, static_cast<toff_t>(sizeBytes), 0};
    TIFFOpenOptions* pstOptions = TIFFOpenOptionsAlloc();
    if (pstOptions == nullptr) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(pstOptions, TiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(pstOptions, TiffMessage, nullptr);
    TIFF* pstTiff = TIFFClientOpenExt("", "r", &stSource, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                      TiffUnmap, pstOptions);
    TIFFOpenOptionsFree(pstOptions);
    if (pstTiff == nullptr) return false;
    std::uint32_t u32Width = 0, u32Height = 0;
    bool bRead = TIFFGetField(pstTiff, TIFFTAG_IMAGEWIDTH, &u32Width) == 1 &&
                 TIFFGetField(pstTiff, TIFFTAG_IMAGELENGTH, &u32Height) == 1;
    pstLayout->u32Width = u32Width;
    pstLayout->u32Height = u32Height;
    pstLayout->bTiled = TIFFIsTiled(pstTiff) != 0;
    std::uint16_t u16Orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(pstTiff, TIFFTAG_ORIENTATION, &u16Orientation) == 1) pstLayout->u16Orientation = u16Orientation;
    if (pstLayout->bTiled) {
        // OpenCV's readData: a tile side of 0 means the image's side.
        std::uint32_t u32TileWidth = 0, u32TileHeight = 0;
        bRead = bRead && TIFFGetField(pstTiff, TIFFTAG_TILEWIDTH, &u32TileWidth) == 1 &&
                TIFFGetField(pstTiff, TIFFTAG_TILELENGTH, &u32TileHeight) == 1;
        pstLayout->u32TileWidth = u32TileWidth == 0 ? u32Width : u32TileWidth;
        pstLayout->u32TileHeight = u32TileHeight == 0 ? u32Height : u32TileHeight;
    } else {
        // OpenCV's readData: RowsPerStrip missing, 0 or 2^32 - 1 means the image's height.
        std::uint32_t u32Rows = 0;
        if (TIFFGetField(pstTiff, TIFFTAG_ROWSPERSTRIP, &u32Rows) != 1 || u32Rows == 0 ||
            u32Rows == std::numeric_limits<std::uint32_t>::max())
            u32Rows = u32Height;
        pstLayout->u32RowsPerStrip = u32Rows;
    }
    // The segments are looked at only for a frame the loader takes and a layout whose buffer it
    // takes (the segment walk below divides by the segment's sides).
    if (bRead && u32Width > 0 && u32Height > 0 && u32Width <= SV_MAX_IMAGE_SIDE && u32Height <= SV_MAX_IMAGE_SIDE &&
        (pstLayout->bTiled ? pstLayout->u32TileWidth > 0 && pstLayout->u32TileHeight > 0
                           : pstLayout->u32RowsPerStrip > 0)) {
        pstLayout->strSegmentRefusal = TiffSegmentRefusal(pstTiff, *pstLayout, pu8Data, sizeBytes);
    }
    // libtiff reads uncompressed tiles from memory it does not map in tile buffers it rounds up to
    // 1 KiB, and then refuses every tile whose size is not a multiple of that ("Invalid tile byte
    // count"): cv::imdecode fails on 16 x 16 tiles of 8-bit RGB or grey and on any 16 x 16 tile of a
    // separate plane, which cv::imread, whose libtiff maps the file, decodes. Such files decode from
    // a mapped file of the same bytes (the loader's own, sealed: svimage.cpp), which costs a copy of
    // them; other uncompressed tiles decode from memory. Section "TIFF uncompressed tiles".
    std::uint16_t u16Compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(pstTiff, TIFFTAG_COMPRESSION, &u16Compression);
    pstLayout->bDecodeMapped =
        pstLayout->bTiled && u16Compression == COMPRESSION_NONE && TIFFTileSize64(pstTiff) % 1024 != 0;
    TIFFClose(pstTiff);
    return bRead;
}

}  // namespace

// Camera frames come as JPEG, PNG or BMP, from industrial and still cameras also as TIFF, from
// frame grabbers as PBM / PGM / PPM; nothing else is handed to OpenCV, whose decoders for
// other formats (DICOM through GDCM, GDAL's drivers, OpenEXR, ...) trust their input far less
// carefully (a DICOM preamble alone aborts the process).
SV_IMAGE_CHECK_S ISV_CheckImageBytes(const u8* pu8Data, std::size_t sizeBytes) {
    SV_IMAGE_CHECK_S stCheck;
    if (pu8Data == nullptr || sizeBytes < 4) return stCheck;
    std::uint32_t u32Width = 0, u32Height = 0;
    bool bRead = false;
    JpegHeader stJpeg;
    bool bJpeg = false;
    TiffLayout stTiff;
    bool bTiff = false;
    std::string strPngRefusal;
    if (pu8Data[0] == 0xFF && pu8Data[1] == 0xD8 && pu8Data[2] == 0xFF) {
        bJpeg = true;
        bRead = JpegReadHeader(pu8Data, sizeBytes, &stJpeg);
        u32Width = stJpeg.u32Width;
        u32Height = stJpeg.u32Height;
    } else if (ISV_IsPng(pu8Data, sizeBytes)) {
        // The size as IHDR declares it (libpng reads the same bytes); the decoder reads IHDR
        // through libpng itself, so only the chunk structure is walked here.
        const SV_PNG_WALK_S stPng = ISV_WalkPng(pu8Data, sizeBytes);
        bRead = stPng.eResult != SV_PNG_WALK_E::Unreadable;
        u32Width = stPng.u32Width;
        u32Height = stPng.u32Height;
        strPngRefusal = stPng.strReason;
    } else if (pu8Data[0] == 'B' && pu8Data[1] == 'M') {
        bRead = BmpSize(pu8Data, sizeBytes, &u32Width, &u32Height);
    } else if (IsTiff(pu8Data, sizeBytes)) {
        // The directory first, as it stands: libtiff reads all of it as it opens the file.
        const TiffDirectory stDir = TiffWalkDirectory(pu8Data, sizeBytes);
        stCheck.strReason = TiffDirectoryRefusal(stDir, sizeBytes);
        if (!stCheck.strReason.empty()) {
            stCheck.eResult = SV_IMAGE_CHECK_E::Refused;
            return stCheck;
        }
        // Any side entry above the limit, whether or not the other side is there: libtiff sizes
        // its strip arrays by the length as it opens the file, before it finds no width.
        if (stDir.u64LargestWidth > SV_MAX_IMAGE_SIDE || stDir.u64LargestHeight > SV_MAX_IMAGE_SIDE) {
            // The largest size the entries declare, turned as below; the 32 bits of the size
            // fields libtiff keeps.
            const bool bTransposed = stDir.u64Orientation >= ORIENTATION_LEFTTOP && stDir.u64Orientation <= ORIENTATION_LEFTBOT;
            const std::uint64_t u64Max = std::numeric_limits<std::uint32_t>::max();
            const std::uint64_t u64Width = stDir.u64LargestWidth, u64Height = stDir.u64LargestHeight;
            stCheck.u32Width = static_cast<std::uint32_t>(std::min(bTransposed ? u64Height : u64Width, u64Max));
            stCheck.u32Height = static_cast<std::uint32_t>(std::min(bTransposed ? u64Width : u64Height, u64Max));
            stCheck.eResult = SV_IMAGE_CHECK_E::TooLarge;
            return stCheck;
        }
        bTiff = true;
        bRead = TiffLayoutRead(pu8Data, sizeBytes, &stTiff);
        // OpenCV's TIFF decoder itself transposes an image whose Orientation puts its rows
        // in columns (LEFTTOP to LEFTBOT, 5 to 8), whatever the caller's flags.
        const bool bTransposed = stTiff.u16Orientation >= ORIENTATION_LEFTTOP && stTiff.u16Orientation <= ORIENTATION_LEFTBOT;
        u32Width = bTransposed ? stTiff.u32Height : stTiff.u32Width;
        u32Height = bTransposed ? stTiff.u32Width : stTiff.u32Height;
    } else if (pu8Data[0] == 'P' && pu8Data[1] >= '1' && pu8Data[1] <= '6') {
        bRead = PnmSize(pu8Data, sizeBytes, &u32Width, &u32Height);
    }
    if (!bRead || u32Width == 0 || u32Height == 0) return stCheck;
    stCheck.u32Width = u32Width;
    stCheck.u32Height = u32Height;
    if (u32Width > SV_MAX_IMAGE_SIDE || u32Height > SV_MAX_IMAGE_SIDE) {
        stCheck.eResult = SV_IMAGE_CHECK_E::TooLarge;
        return stCheck;
    }
    if (!strPngRefusal.empty()) {
        stCheck.eResult = SV_IMAGE_CHECK_E::Refused;
        stCheck.strReason = strPngRefusal;
        return stCheck;
    }
    if (bJpeg) {
        stCheck.strReason = JpegScanRefusal(pu8Data, sizeBytes, stJpeg);
        if (!stCheck.strReason.empty()) {
            stCheck.eResult = SV_IMAGE_CHECK_E::Refused;
            return stCheck;
        }
    }
    if (bTiff) {
        stCheck.strReason = stTiff.strSegmentRefusal;
        if (!stCheck.strReason.empty()) {
            stCheck.eResult = SV_IMAGE_CHECK_E::Refused;
            return stCheck;
        }
    }
    stCheck.eResult = SV_IMAGE_CHECK_E::Accepted;
    stCheck.bDecodeMapped = bTiff && stTiff.bDecodeMapped;
    return stCheck;
}
