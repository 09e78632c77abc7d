// Calibration parameter set: construction, built-in defaults, pattern blocks and the default
// virtual views. The parameter file lives in svmparam_xml.cpp.
#include "svmparam.h"

#include <algorithm>
#include <cstring>

#include "svmparam_patern.h"

namespace {

// Version text of the parameter-set module; nothing reads it or writes it into a file.
const char* const s8LibraryVersion = "Library_Version:00.v1.1.01";

// Pointers to string literals are copied into ps8NodeName, so the set never owns or frees these
// names.
const char* const ps8DefaultNodeName[23] = {
    "K",
    "Distortion",
    "Rotate",
    "Translate",
    "ImageSize",
    "VehicleSize",
    "VehicleSizeT",
    "ChessBoardPosition",
    "ChessBoardCenter",
    "ChessBoardEdge",
    "GridSize",
    "U8PatternSize",
    "ImagePoints",
    "BackwardTrace",
    "BackwardRgnOffset",
    "WheelBase",
    "RearWheelOffset",
    "LeftVirtualViewParams",
    "RightVirtualViewParams",
    "FrontVirtualViewParams",
    "BackVirtualViewParams",
    "VirtualViewCameraPosition",
    "VirtualViewCameraRotateAngle",
};

// Row-major 3x3, laid out as InnerSV_BuildCameraParam fills K: [0] fx, [2] cx, [4] fy, [5] cy, [8]
// 1.
const f64 f64BuiltInK[9] = {504.958992, 0, 991.2572498892991, 0, 479.5669576746,
                            549.7217371188, 0, 0, 1};

// Poses per camera 0..5; cameras 4 and 5 repeat cameras 0 and 1.
const f64 f64BuiltInTranslate[SV_CAMERA_COUNT][3] = {
    {0.3696542626849356, 0.9541133710440556, 0.3507008733192749},
    {-0.36454178077750315, 1.0025553649552712, 0.39934294129904285},
    {0.09740724424737544, 1.1181995368952447, -0.1633607600000325},
    {-0.08766694846884389, 1.2048110607167248, -0.5177801475658896},
    {0.3696542626849356, 0.9541133710440556, 0.3507008733192749},
    {-0.36454178077750315, 1.0025553649552712, 0.39934294129904285},
};
const f64 f64BuiltInRotate[SV_CAMERA_COUNT][3] = {
    {2.4546150467783967, 0.18099062530118845, -0.06571516665473631},
    {2.332023189236334, 0.09381122936401802, -0.13690536312759552},
    {2.4011975963804306, -0.05372314632898644, -0.15504407436008869},
    {0.022751396563042533, -1.2573350830933567, -2.8571070380253665},
    {2.4546150467783967, 0.18099062530118845, -0.06571516665473631},
    {2.332023189236334, 0.09381122936401802, -0.13690536312759552},
};

}  // namespace

// bInitialized starts false, and the pattern getter and setter CHECK it, so InnerSV_InitDefault
// must run before them.
InnerSV_SvmParamClass::InnerSV_SvmParamClass() {
    // Every value starts defined (0 unless stated), so that a read that keeps a member's
    // value never carries indeterminate numbers into a file.
    bInitialized = SV_FALSE;
    std::copy(std::begin(ps8DefaultNodeName), std::end(ps8DefaultNodeName), ps8NodeName);
    std::copy(std::begin(f64BuiltInK), std::end(f64BuiltInK), f64DefaultK);
    std::fill(std::begin(f64DefaultDistortion), std::end(f64DefaultDistortion), 0.0);
    // Whole two-dimensional arrays are copied in one block, row after row.
    std::memcpy(f64DefaultTranslate, f64BuiltInTranslate, sizeof(f64DefaultTranslate));
    std::memcpy(f64DefaultRotate, f64BuiltInRotate, sizeof(f64DefaultRotate));
    s32DefaultImageSize[0] = 1920;
    s32DefaultImageSize[1] = 1080;
    std::fill(std::begin(f32DefaultOverlayAngle), std::end(f32DefaultOverlayAngle), 0.87f);
    s32CamNumber = SV_CAMERA_COUNT;
    std::memset(stCameraParam, 0, sizeof(stCameraParam));
    std::fill(std::begin(f32OverlayAngle), std::end(f32OverlayAngle), 0.0f);
    std::fill(std::begin(s32DisplayDistence), std::end(s32DisplayDistence), 0);
    std::memset(stOutTrigle, 0, sizeof(stOutTrigle));
    s32WheelBase = 0;
    s32RearWheelOffset = 0;
    s32BackwardRgnOffset = 0;
    // Vehicle sizes start at -1, not 0, and stay so until InnerSV_InitDefault sets 280 x 660.
    s32VehicleSize[0] = -1;
    s32VehicleSize[1] = -1;
    s32VehicleSizeT[0] = -1;
    s32VehicleSizeT[1] = -1;
    std::memset(stVirtualView, 0, sizeof(stVirtualView));
    std::fill(std::begin(s32CaiMethod), std::end(s32CaiMethod), SV_CALI_PATERN_NONE);
    // No pattern blocks yet; the destructor's free of a null slot does nothing.
    std::fill(std::begin(pstCaliPatern), std::end(pstCaliPatern), nullptr);
    // The destructor only clears these pointers and frees nothing through them.
    pReadFileStorage = nullptr;
    pWriteFileStorage = nullptr;
}

InnerSV_SvmParamClass::~InnerSV_SvmParamClass() {
    pReadFileStorage = nullptr;
    pWriteFileStorage = nullptr;
    // Every slot, not only those below s32CamNumber: a block attached to a camera that a
    // smaller camera count no longer visits still belongs to the set.
    for (void*& pvBlock : pstCaliPatern) {
        // Each block was obtained with malloc, through ISV_AllocPaternBlock, so free releases it;
        // null slots are a no-op.
        std::free(pvBlock);
        pvBlock = nullptr;
    }
}

// Overwrites every camera slot 0..SV_CAMERA_COUNT-1, whatever s32CamNumber is, and marks the set
// initialised; it leaves s32CamNumber and the pattern blocks alone.
void InnerSV_SvmParamClass::InnerSV_InitDefault() {
    for (s32 s32Cam = 0; s32Cam < SV_CAMERA_COUNT; s32Cam++) {
        SV_CAMERA_PARAM_S& stCam = stCameraParam[s32Cam];
        std::copy(std::begin(f64DefaultK), std::end(f64DefaultK), stCam.f64K);
        std::copy(std::begin(f64DefaultDistortion), std::end(f64DefaultDistortion),
                  stCam.f64Distortion);
        std::copy(std::begin(f64DefaultRotate[s32Cam]), std::end(f64DefaultRotate[s32Cam]),
                  stCam.f64Rotate);
        std::copy(std::begin(f64DefaultTranslate[s32Cam]),
                  std::end(f64DefaultTranslate[s32Cam]), stCam.f64Translate);
        stCam.s32ImageSize[0] = s32DefaultImageSize[0];
        stCam.s32ImageSize[1] = s32DefaultImageSize[1];
    }
    const f32 f32DefaultPy[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    for (s32 s32I = 0; s32I < 4; s32I++) {
        f32OverlayAngle[s32I] = f32DefaultOverlayAngle[s32I];
        s32DisplayDistence[s32I] = 330;
        stOutTrigle[s32I].f32Py = f32DefaultPy[s32I];
        stOutTrigle[s32I].s32Lenth = 150;
        stOutTrigle[s32I].s32Width = 33;
        stOutTrigle[s32I].s32Visable = 1;
        // Zeroed here, not the values that SV_Display3D_GetDefaultVirtualViews hands out.
        stVirtualView[s32I] = SV_VIRTUAL_VIEW_PARAMS_S{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    }
    s32WheelBase = 300;
    s32RearWheelOffset = 150;
    s32BackwardRgnOffset = 0;
    s32VehicleSize[0] = 280;
    s32VehicleSize[1] = 660;
    s32VehicleSizeT[0] = 280;
    s32VehicleSizeT[1] = 660;
    // Kinds go back to none, but existing blocks stay allocated; the next pattern set for that
    // camera sees a kind mismatch and replaces the block.
    std::fill(std::begin(s32CaiMethod), std::end(s32CaiMethod), SV_CALI_PATERN_NONE);
    bInitialized = SV_TRUE;
}

s32 InnerSV_SvmParamClass::InnerSV_s32CamLoopCount() const {
    // Clamps the loop bound into [0, SV_CAMERA_COUNT]: a count of -3 gives 0, and a count of 9
    // gives SV_CAMERA_COUNT.
    return std::min(std::max(s32CamNumber, 0), static_cast<s32>(SV_CAMERA_COUNT));
}

s32 InnerSV_SvmParamClass::InnerSV_s32GetCaliPatern(const s32* ps32Ch, void** ppvBlock,
                                                     s32* ps32Kind) {
    CHECK(ps32Ch!=NULL);
    const s32 s32Ch = *ps32Ch;
    CHECK(SV_TRUE==bInitialized);
    SV_CHECK_INDEX(s32Ch, SV_ENUM_CAMERA_BACK);
    const s32 s32Kind = s32CaiMethod[s32Ch];
    // For a pattern kind, *ppvBlock gets a fresh malloc copy that the caller must free. For any
    // other kind, *ppvBlock is not written.
    if (s32Kind == SV_CALI_PATERN_CHESSBOARD || s32Kind == SV_CALI_PATERN_U8P) {
        CHECK(pstCaliPatern[s32Ch]!=NULL);
        // The copy length depends on the kind, so a chessboard block and a U8P block copy
        // different sizes.
        const size_t sizeBlock = ISV_PaternBlockSize(s32Kind);
        void* pvCopy = std::malloc(sizeBlock);
        if (pvCopy == nullptr) {
            LOG(ERROR) << ISV_PaternMallocFailedText(s32Kind);
            return SV_ERR_MALLOC_FAILED;
        }
        std::memcpy(pvCopy, pstCaliPatern[s32Ch], sizeBlock);
        *ppvBlock = pvCopy;
    }
    *ps32Kind = s32Kind;
    return SV_SUCCESS;
}

s32 InnerSV_SvmParamClass::InnerSV_s32SetCaliPatern(const s32* ps32Kind, const s32* ps32Ch,
                                                     const void* pvBlock) {
    CHECK(ps32Ch!=NULL);
    CHECK(ps32Kind!=NULL);
    const s32 s32Ch = *ps32Ch;
    CHECK(SV_TRUE==bInitialized);
    SV_CHECK_INDEX(s32Ch, SV_ENUM_CAMERA_BACK);
    const s32 s32Kind = *ps32Kind;
    if (s32Kind == SV_CALI_PATERN_CHESSBOARD || s32Kind == SV_CALI_PATERN_U8P) {
        CHECK(pvBlock!=NULL);
        // The old block is freed only after the new one is obtained, so a failed allocation leaves
        // the slot and its kind as they were.
        if (s32CaiMethod[s32Ch] != s32Kind || pstCaliPatern[s32Ch] == nullptr) {
            void* pvNew = ISV_AllocPaternBlock();
            if (pvNew == nullptr) {
                LOG(ERROR) << ISV_PaternMallocFailedText(s32Kind);
                return SV_ERR_MALLOC_FAILED;
            }
            std::free(pstCaliPatern[s32Ch]);
            pstCaliPatern[s32Ch] = pvNew;
        }
        std::memcpy(pstCaliPatern[s32Ch], pvBlock, ISV_PaternBlockSize(s32Kind));
    }
    // Recorded for any kind. Setting a non-pattern kind keeps the previous block in its slot, and
    // a later get ignores it because the kind no longer names a pattern.
    s32CaiMethod[s32Ch] = s32Kind;
    return SV_SUCCESS;
}

// Fills four views in the order left, right, front, back and always returns 1.
extern "C" s32 SV_Display3D_GetDefaultVirtualViews(SV_VIRTUAL_VIEW_PARAMS_S out[4]) {
    out[0] = SV_VIRTUAL_VIEW_PARAMS_S{0.0f, 0.1f, -3.0f, -1.57f, -0.75f};  // left
    out[1] = SV_VIRTUAL_VIEW_PARAMS_S{0.0f, 0.1f, -3.0f, -1.57f, -0.75f};  // right
    out[2] = SV_VIRTUAL_VIEW_PARAMS_S{0.0f, 0.1f, -3.0f, -1.57f, -0.85f};  // front
    out[3] = SV_VIRTUAL_VIEW_PARAMS_S{0.0f, 1.0f, -2.7f, -1.57f, -0.75f};  // back
    return 1;
}
