// Bird's-eye look-up tables: geometry, distribution of the output pixels over the cameras,
// projection and rounding, half-resolution entries, blend weights and degenerate inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lut.h"
#include "lut_internal.h"
#include "lut_testrig.h"
#include "svmparam.h"

namespace {

using luttest::MakeRigSet;
using luttest::ProjectGround;
using luttest::RigSetup;

// Keeps the global lens coefficient of a test from leaking into the next one.
class LutTest : public ::testing::Test {
protected:
    void SetUp() override { m_f64Saved = g_f64DistortCoef; }
    void TearDown() override { g_f64DistortCoef = m_f64Saved; }

    // Builds the tables of the reference rig for a width x height output; stdout in m_s8Stdout.
    void Build(const RigSetup& rig, s32 width, s32 height) {
        MakeRigSet(rig, &m_stSet);
        Rebuild(width, height);
    }
    void Rebuild(s32 width, s32 height) {
        SV_LUT_INPUT_S stIn{&m_stSet, width, height};
        ::testing::internal::CaptureStdout();
        ISV_BuildLuts(&stIn, &m_stLuts);
        m_s8Stdout = ::testing::internal::GetCapturedStdout();
    }

    // Which table supplies each output pixel: camera for a single entry, 10 * A + B + 100 for
    // a blended one.
    std::map<s32, s32> Owners() const {
        std::map<s32, s32> stOwner;
        for (const SV_LUT_SINGLE_S& stLut : m_stLuts.stSingleLut) {
            for (const SV_LUT_ENTRY_S& e : stLut.stEntry) {
                EXPECT_TRUE(stOwner.emplace(e.s32DstIdx, stLut.s32Chn).second)
                    << "pixel " << e.s32DstIdx << " in two tables";
            }
        }
        for (const SV_LUT_OVERLAP_S& stLut : m_stLuts.stOverlapLut) {
            for (const SV_LUT_BLEND_ENTRY_S& e : stLut.stEntry) {
                EXPECT_TRUE(
                    stOwner.emplace(e.s32DstIdx, 100 + 10 * stLut.s32Chn[0] + stLut.s32Chn[1]).second)
                    << "pixel " << e.s32DstIdx << " in two tables";
            }
        }
        return stOwner;
    }

    // Ground point of output pixel (px, py) from the result's own fields.
    cv::Point2f Ground(s32 px, s32 py) const {
        return {px / m_stLuts.f32PixPerUnitX + m_stLuts.f32MinX,
                m_stLuts.f32MaxY - py / m_stLuts.f32PixPerUnitY};
    }

    // Source pixel that camera c of the set shows for output pixel idx, computed independently.
    cv::Point2f Expected(s32 c, s32 idx) const {
        const cv::Point2f stG = Ground(idx % m_stLuts.s32Width, idx / m_stLuts.s32Width);
        return ProjectGround(m_stSet, c, stG.x, stG.y);
    }

    // The recorded source index lies within a pixel of the independent projection (the two
    // ground points differ by float rounding, which may tip a rounding either way).
    void ExpectSource(s32 c, s32 dst, s32 src, s32 imgW) const {
        const cv::Point2f stP = Expected(c, dst);
        EXPECT_NEAR(src % imgW, stP.x, 1.0) << "camera " << c << " pixel " << dst;
        EXPECT_NEAR(src / imgW, stP.y, 1.0) << "camera " << c << " pixel " << dst;
    }

    f64 m_f64Saved = 0.0;
    InnerSV_SvmParamClass m_stSet;
    SV_BIRDVIEW_LUT_S m_stLuts;
    std::string m_s8Stdout;
};

std::vector<std::string> Lines(const std::string& s8Text) {
    std::vector<std::string> stLines;
    std::istringstream stIn(s8Text);
    std::string s8Line;
    while (std::getline(stIn, s8Line)) {
        stLines.push_back(s8Line);
    }
    return stLines;
}

TEST_F(LutTest, NullArgumentsLeaveTheOutputUntouched) {
    MakeRigSet(RigSetup(), &m_stSet);
    m_stLuts.s32Width = 77;
    m_stLuts.stReserved = {1, 2, 3};
    m_stLuts.stSingleLut.resize(2);
    SV_LUT_INPUT_S stIn{&m_stSet, 960, 1080};
    ISV_BuildLuts(&stIn, nullptr);
    ISV_BuildLuts(nullptr, &m_stLuts);
    SV_LUT_INPUT_S stNoSet{nullptr, 960, 1080};
    ISV_BuildLuts(&stNoSet, &m_stLuts);
    EXPECT_EQ(m_stLuts.s32Width, 77);
    EXPECT_EQ(m_stLuts.stReserved.size(), 3u);
    EXPECT_EQ(m_stLuts.stSingleLut.size(), 2u);
}

// The default vehicle (280 wide, 660 + 660 long, 330 all round) on the 960 x 1080 output:
// nW = 0.4242, nL = 2, 1.4242 x 3 units shown, 674.04 pixels per unit across, 360 along.
TEST_F(LutTest, GeometryOfTheDefaultVehicle) {
    Build(RigSetup(), 960, 1080);
    EXPECT_EQ(m_stLuts.s32VehicleWidth, 280);
    EXPECT_EQ(m_stLuts.s32VehicleLength, 1320);
    EXPECT_NEAR(m_stLuts.f32PixPerUnitX, 960.0 / (1.0 + 280.0 / 660.0), 1e-3);
    EXPECT_NEAR(m_stLuts.f32PixPerUnitY, 360.0, 1e-3);
    EXPECT_NEAR(m_stLuts.f32MinX, -0.5 - 140.0 / 660.0, 1e-6);
    EXPECT_NEAR(m_stLuts.f32MaxY, 1.5, 1e-6);
    EXPECT_EQ(m_stLuts.stVehiclePixSize.s32X, 337);
    EXPECT_EQ(m_stLuts.stVehiclePixSize.s32Y, 180);
    EXPECT_EQ(m_stLuts.stVehiclePixSize.s32Width, 285);
    EXPECT_EQ(m_stLuts.stVehiclePixSize.s32Height, 720);
    EXPECT_EQ(m_stLuts.s32Width, 960);
    EXPECT_EQ(m_stLuts.s32Height, 1080);
    for (s32 i = 0; i < 4; i++) {
        EXPECT_EQ(m_stLuts.s32DisplayDistence[i], 330);
        EXPECT_FLOAT_EQ(m_stLuts.f32OverlayAngle[i], 0.52f);
    }
    EXPECT_TRUE(m_stLuts.stReserved.empty());

    // Standard output: the four seam lines, the set-up line, then one line per pair list.
    const std::vector<std::string> stLines = Lines(m_s8Stdout);
    ASSERT_EQ(stLines.size(), 13u) << m_s8Stdout;
    // "lineK=[a, -1, c]"
    const auto parse = [](const std::string& s8Line, int* k, f32* a, f32* c) {
        f32 b = 0.0f;
        char tail = 0;
        return std::sscanf(s8Line.c_str(), "line%d=[%f, %f, %f%c", k, a, &b, c, &tail) == 5 &&
               b == -1.0f && tail == ']' && s8Line.back() == ']';
    };
    for (int i = 0; i < 4; i++) {
        int k = -1;
        f32 a = 0.0f;
        f32 c = 0.0f;
        ASSERT_TRUE(parse(stLines[i], &k, &a, &c)) << stLines[i];
        EXPECT_EQ(k, i);
        if (i == 0) {
            EXPECT_NEAR(a, -std::tan(0.52), 1e-5);  // leaves the corner up and left
            EXPECT_NEAR(c, 1.0 - std::tan(0.52) * 140.0 / 660.0, 1e-5);
        }
    }
    const std::string s8Empty = "**********stMultDst is empty**************";
    const std::vector<std::string> stRest(stLines.begin() + 4, stLines.end());
    EXPECT_EQ(stRest, (std::vector<std::string>{"ISV_InitDstVectsForFourChs",
                                                "chn[0]:0  chn[1]:2", "chn[0]:1  chn[1]:2",
                                                s8Empty, s8Empty, s8Empty, s8Empty,
                                                "chn[0]:4  chn[1]:3", "chn[0]:5  chn[1]:3"}));
}

// Every output pixel outside the vehicle rectangle comes from exactly one table, no pixel
// inside it does; the cameras split the image as the bands say, and each recorded source
// pixel is where the camera sees that pixel's ground point.
TEST_F(LutTest, EveryPixelOutsideTheVehicleIsMappedToTheCameraThatSeesIt) {
    g_f64DistortCoef = -0.02;
    RigSetup stRig;
    MakeRigSet(stRig, &m_stSet);
    // The record's own distortion must not be used: only the global coefficient counts.
    for (s32 c = 0; c < SV_CAMERA_COUNT; c++) {
        SV_CAMERA_PARAM_S stCam = m_stSet.InnerSV_GetCameraParam(c);
        stCam.f64Distortion[0] = 0.7;
        stCam.f64Distortion[2] = -0.3;
        m_stSet.InnerSV_SetCameraParam(c, stCam);
    }
    Rebuild(960, 1080);
    const SV_RECT_S stRect = m_stLuts.stVehiclePixSize;
    const std::map<s32, s32> stOwner = Owners();
    for (s32 py = 0; py < 1080; py++) {
        for (s32 px = 0; px < 960; px++) {
            const bool bInside = px >= stRect.s32X && px < stRect.s32X + stRect.s32Width &&
                                 py >= stRect.s32Y && py < stRect.s32Y + stRect.s32Height;
            ASSERT_EQ(stOwner.count(py * 960 + px), bInside ? 0u : 1u) << px << ", " << py;
        }
    }
    ASSERT_EQ(m_stLuts.stSingleLut.size(), 6u);
    ASSERT_EQ(m_stLuts.stOverlapLut.size(), 4u);

    // Bands: front band rows 0..179, front side rows 180..539 (cameras 0, 1), rear side rows
    // 540..899 (cameras 4, 5), back band 900..1079; the sides switch at row 540 unblended.
    const auto owner = [&](s32 px, s32 py) { return stOwner.at(py * 960 + px); };
    // The seams leave the corners at 0.52 rad: above row 77 they have left the image.
    EXPECT_EQ(owner(480, 0), 2);
    EXPECT_EQ(owner(0, 0), 2);
    EXPECT_EQ(owner(480, 179), 2);
    EXPECT_EQ(owner(0, 150), 102);    // front-left corner: left and front camera
    EXPECT_EQ(owner(959, 150), 112);  // front-right corner
    EXPECT_EQ(owner(0, 930), 143);    // back-left corner: second left and back camera
    EXPECT_EQ(owner(959, 930), 153);  // back-right corner
    EXPECT_EQ(owner(0, 1079), 3);
    EXPECT_EQ(owner(480, 1079), 3);
    EXPECT_EQ(owner(100, 539), 0);
    EXPECT_EQ(owner(100, 540), 4);
    EXPECT_EQ(owner(900, 539), 1);
    EXPECT_EQ(owner(900, 540), 5);
    EXPECT_EQ(owner(100, 899), 4);
    EXPECT_EQ(owner(480, 900), 3);

    // Sources, sampled: single entries and both sides of the blended ones.
    for (const SV_LUT_SINGLE_S& stLut : m_stLuts.stSingleLut) {
        EXPECT_EQ(stLut.s32ImgWidth, 1920);
        EXPECT_EQ(stLut.s32ImgHeight, 1080);
        for (size_t i = 0; i < stLut.stEntry.size(); i += 97) {
            ExpectSource(stLut.s32Chn, stLut.stEntry[i].s32DstIdx, stLut.stEntry[i].s32SrcIdx,
                         1920);
        }
    }
    for (const SV_LUT_OVERLAP_S& stLut : m_stLuts.stOverlapLut) {
        for (size_t i = 0; i < stLut.stEntry.size(); i++) {
            const SV_LUT_BLEND_ENTRY_S& e = stLut.stEntry[i];
            ASSERT_EQ(e.s32WeightA + e.s32WeightB, 32);
            ASSERT_GE(e.s32WeightA, 0);
            ASSERT_LE(e.s32WeightA, 32);
            if (i % 53 == 0) {
                ExpectSource(stLut.s32Chn[0], e.s32DstIdx, e.s32SrcIdxA, 1920);
                ExpectSource(stLut.s32Chn[1], e.s32DstIdx, e.s32SrcIdxB, 1920);
            }
        }
    }
}

// In a corner the side camera's weight runs from 0 on the seam to 32 at the vehicle's edge
// line: it falls along a row towards the seam and grows down a column towards the edge.
TEST_F(LutTest, CornerWeightsRunFromTheSeamToTheVehicleEdge) {
    Build(RigSetup(), 960, 1080);
    std::map<s32, s32> stWeight;  // front-left corner: pixel -> weight of the left camera
    for (const SV_LUT_OVERLAP_S& stLut : m_stLuts.stOverlapLut) {
        if (stLut.s32Chn[0] == 0) {
            for (const SV_LUT_BLEND_ENTRY_S& e : stLut.stEntry) {
                stWeight[e.s32DstIdx] = e.s32WeightA;
            }
        }
    }
    const auto weight = [&](s32 px, s32 py) { return stWeight.at(py * 960 + px); };
    // Row 150 blends columns 0 .. nA - 1, the last one next to the seam.
    s32 s32NA = 0;
    while (stWeight.count(150 * 960 + s32NA) != 0) {
        s32NA++;
    }
    ASSERT_GT(s32NA, 100);
    EXPECT_LE(weight(s32NA - 1, 150), 1);
    for (s32 px = 1; px < s32NA; px++) {
        EXPECT_LE(weight(px, 150), weight(px - 1, 150) + 1) << px;
    }
    // Column 5 from row 100 down to the row just above the vehicle's front edge (179).
    for (s32 py = 101; py < 180; py++) {
        EXPECT_GE(weight(5, py), weight(5, py - 1) - 1) << py;
    }
    EXPECT_GE(weight(5, 179), 31);
}

struct RegionCase {
    const char* name;
    f32 angle[4];
    s32 distance[4];
    std::vector<std::string> pairLines;  // the standard output lines of the eight pair lists
    std::set<s32> cameras;               // cameras with a single table
    SV_RECT_S rect;
};

class LutRegionTest : public LutTest, public ::testing::WithParamInterface<RegionCase> {};

// A seam angle of 0 is a horizontal seam: the front-left blend is empty and the front camera
// reaches the right edge. A display distance of 0 puts the vehicle on that edge of the image.
TEST_P(LutRegionTest, SeamsAndDisplayDistancesShapeTheRegions) {
    const RegionCase& stCase = GetParam();
    RigSetup stRig;
    std::copy(stCase.angle, stCase.angle + 4, stRig.f32Angle);
    std::copy(stCase.distance, stCase.distance + 4, stRig.s32Distance);
    Build(stRig, 960, 1080);
    const std::vector<std::string> stLines = Lines(m_s8Stdout);
    ASSERT_GE(stLines.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(stLines.end() - 8, stLines.end()), stCase.pairLines);
    std::set<s32> stCameras;
    for (const SV_LUT_SINGLE_S& stLut : m_stLuts.stSingleLut) {
        stCameras.insert(stLut.s32Chn);
    }
    EXPECT_EQ(stCameras, stCase.cameras);
    const SV_RECT_S& r = m_stLuts.stVehiclePixSize;
    EXPECT_EQ(r.s32X, stCase.rect.s32X);
    EXPECT_EQ(r.s32Y, stCase.rect.s32Y);
    EXPECT_EQ(r.s32Width, stCase.rect.s32Width);
    EXPECT_EQ(r.s32Height, stCase.rect.s32Height);
    // Still every pixel outside the vehicle once, none inside.
    const std::map<s32, s32> stOwner = Owners();
    EXPECT_EQ(stOwner.size(), 960u * 1080u - static_cast<size_t>(r.s32Width) * r.s32Height);
}

const std::string kEmpty = "**********stMultDst is empty**************";

INSTANTIATE_TEST_SUITE_P(
    Cases, LutRegionTest,
    ::testing::Values(
        RegionCase{"FrontSeamsFlat", {0.0f, 0.0f, 0.52f, 0.52f}, {330, 330, 330, 330},
                   {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, "chn[0]:4  chn[1]:3",
                    "chn[0]:5  chn[1]:3"},
                   {0, 1, 2, 3, 4, 5}, {337, 180, 285, 720}},
        // No room on the left: the vehicle touches the left edge, cameras 0 and 4 have no
        // pixels at all (the left seams leave the image at once).
        RegionCase{"NoLeftDistance", {0.52f, 0.52f, 0.52f, 0.52f}, {0, 330, 330, 330},
                   {kEmpty, "chn[0]:1  chn[1]:2", kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
                    "chn[0]:5  chn[1]:3"},
                   {1, 2, 3, 5}, {0, 180, 440, 720}},
        // An odd rectangle height split half and half: the back band starts right under the
        // vehicle, no row of the image is left out.
        RegionCase{"OddVehicleHeight", {0.52f, 0.52f, 0.52f, 0.52f}, {330, 330, 331, 331},
                   {"chn[0]:0  chn[1]:2", "chn[0]:1  chn[1]:2", kEmpty, kEmpty, kEmpty, kEmpty,
                    "chn[0]:4  chn[1]:3", "chn[0]:5  chn[1]:3"},
                   {0, 1, 2, 3, 4, 5}, {337, 180, 285, 719}},
        // No room in front: no front band, the vehicle touches the top edge.
        RegionCase{"NoFrontDistance", {0.52f, 0.52f, 0.52f, 0.52f}, {330, 330, 0, 330},
                   {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, "chn[0]:4  chn[1]:3",
                    "chn[0]:5  chn[1]:3"},
                   {0, 1, 3, 4, 5}, {337, 0, 285, 864}}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

// A projection just left of the image, x in (-1.5, 0.5), rounds to column 0 and counts; one
// at x <= -1.5 does not. A front camera whose image is one column wide keeps exactly the
// ground points that project there.
TEST_F(LutTest, RoundingAtTheImageEdgeTruncatesTowardsZero) {
    RigSetup stRig;
    MakeRigSet(stRig, &m_stSet);
    SV_CAMERA_PARAM_S stFront = m_stSet.InnerSV_GetCameraParam(SV_ENUM_CAMERA_FRONT);
    stFront.s32ImageSize[0] = 1;
    stFront.f64K[2] = 0.0;  // the principal point on column 0
    m_stSet.InnerSV_SetCameraParam(SV_ENUM_CAMERA_FRONT, stFront);
    Rebuild(960, 1080);
    const SV_RECT_S stRect = m_stLuts.stVehiclePixSize;
    std::set<s32> stKept;
    for (const SV_LUT_SINGLE_S& stLut : m_stLuts.stSingleLut) {
        if (stLut.s32Chn == SV_ENUM_CAMERA_FRONT) {
            for (const SV_LUT_ENTRY_S& e : stLut.stEntry) {
                EXPECT_LT(e.s32SrcIdx, 1080);  // one column: the index is the row
                stKept.insert(e.s32DstIdx);
            }
        }
    }
    // The single region of the front band is the middle of rows 0..rect y - 1 between the
    // seams; check its central columns.
    s32 s32NegativeKept = 0;
    for (s32 py = 0; py < stRect.s32Y; py++) {
        for (s32 px = stRect.s32X; px < stRect.s32X + stRect.s32Width; px++) {
            const s32 idx = py * 960 + px;
            const f32 x = Expected(SV_ENUM_CAMERA_FRONT, idx).x;
            if (std::fabs(x + 1.5f) < 1e-2f || std::fabs(x - 0.5f) < 1e-2f) {
                continue;  // too close to a rounding boundary to decide independently
            }
            const bool bIn = x > -1.5f && x < 0.5f;
            EXPECT_EQ(stKept.count(idx), bIn ? 1u : 0u) << "x_img " << x;
            if (bIn && x < -0.5f) {
                s32NegativeKept++;
            }
        }
    }
    EXPECT_GT(s32NegativeKept, 0) << "no projection fell into (-1.5, -0.5)";
}

// With an odd output width the half-resolution rows are width >> 1 long; the last column of
// the full image has no half-size counterpart and gets no half entry. Every half entry is the
// halved full entry of an even pixel.
TEST_F(LutTest, HalfResolutionEntriesWithAnOddOutputWidth) {
    RigSetup stRig;
    stRig.s32ImgW = 1921;  // odd source width too: its last column has no half either
    Build(stRig, 961, 1081);
    const s32 s32HalfW = 961 >> 1;
    const s32 s32HalfH = 1081 >> 1;
    size_t halfCount = 0;
    for (const SV_LUT_SINGLE_S& stLut : m_stLuts.stSingleLut) {
        std::vector<SV_LUT_ENTRY_S> stExpected;
        for (const SV_LUT_ENTRY_S& e : stLut.stEntry) {
            const s32 px = e.s32DstIdx % 961;
            const s32 py = e.s32DstIdx / 961;
            const s32 u = e.s32SrcIdx % 1921;
            const s32 v = e.s32SrcIdx / 1921;
            if (px % 2 == 0 && py % 2 == 0 && px / 2 < s32HalfW && py / 2 < s32HalfH &&
                u / 2 < 1921 / 2 && v / 2 < 1080 / 2) {
                stExpected.push_back({(py / 2) * s32HalfW + px / 2, (v / 2) * (1921 / 2) + u / 2});
            }
        }
        ASSERT_EQ(stLut.stHalfEntry.size(), stExpected.size()) << "camera " << stLut.s32Chn;
        for (size_t i = 0; i < stExpected.size(); i++) {
            ASSERT_EQ(stLut.stHalfEntry[i].s32DstIdx, stExpected[i].s32DstIdx);
            ASSERT_EQ(stLut.stHalfEntry[i].s32SrcIdx, stExpected[i].s32SrcIdx);
            ASSERT_LT(stLut.stHalfEntry[i].s32DstIdx, s32HalfW * s32HalfH);
        }
        halfCount += stExpected.size();
    }
    EXPECT_GT(halfCount, 0u);
    // The right-most column (px = 960, even) is mapped at full size but has no half entry.
    bool bLastColumnMapped = false;
    for (const SV_LUT_OVERLAP_S& stLut : m_stLuts.stOverlapLut) {
        for (const SV_LUT_BLEND_ENTRY_S& e : stLut.stEntry) {
            bLastColumnMapped |= e.s32DstIdx % 961 == 960;
        }
        for (const SV_LUT_BLEND_ENTRY_S& e : stLut.stHalfEntry) {
            ASSERT_LT(e.s32DstIdx, s32HalfW * s32HalfH);
            ASSERT_EQ(e.s32WeightA + e.s32WeightB, 32);
        }
    }
    EXPECT_TRUE(bLastColumnMapped);
    // Pixel (2, 150) of the front-left corner maps to half pixel (1, 75) of a 480-wide row.
    bool bFound = false;
    for (const SV_LUT_OVERLAP_S& stLut : m_stLuts.stOverlapLut) {
        if (stLut.s32Chn[0] != 0 || stLut.s32Chn[1] != 2) {
            continue;
        }
        for (const SV_LUT_BLEND_ENTRY_S& e : stLut.stHalfEntry) {
            bFound |= e.s32DstIdx == 75 * 480 + 1;
        }
    }
    EXPECT_TRUE(bFound);
}

struct DegenerateCase {
    const char* name;
    s32 width, frontLength, rearLength;
    s32 outW, outH;
};

class LutDegenerateTest : public LutTest, public ::testing::WithParamInterface<DegenerateCase> {};

// A vehicle of no width or length, or an output without pixels, gives empty tables instead of
// dividing by zero.
TEST_P(LutDegenerateTest, NoVehicleOrNoOutputGivesEmptyTables) {
    const DegenerateCase& stCase = GetParam();
    RigSetup stRig;
    stRig.s32Width = stCase.width;
    stRig.s32FrontLength = stCase.frontLength;
    stRig.s32RearLength = stCase.rearLength;
    MakeRigSet(stRig, &m_stSet);
    m_stLuts.stSingleLut.resize(3);  // stale contents are replaced
    m_stLuts.stReserved = {5};
    Rebuild(stCase.outW, stCase.outH);
    EXPECT_TRUE(m_stLuts.stSingleLut.empty());
    EXPECT_TRUE(m_stLuts.stOverlapLut.empty());
    EXPECT_TRUE(m_stLuts.stReserved.empty());
    EXPECT_EQ(m_stLuts.stVehiclePixSize.s32Width, 0);
    EXPECT_EQ(m_stLuts.stVehiclePixSize.s32Height, 0);
    EXPECT_TRUE(std::isfinite(m_stLuts.f32PixPerUnitX));
    EXPECT_TRUE(std::isfinite(m_stLuts.f32PixPerUnitY));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LutDegenerateTest,
    ::testing::Values(DegenerateCase{"ZeroWidth", 0, 660, 660, 960, 1080},
                      DegenerateCase{"NegativeWidth", -280, 660, 660, 960, 1080},
                      DegenerateCase{"ZeroLength", 280, 0, 0, 960, 1080},
                      DegenerateCase{"NegativeRearPart", 280, 660, -661, 960, 1080},
                      DegenerateCase{"ZeroOutputWidth", 280, 660, 660, 0, 1080},
                      DegenerateCase{"ZeroOutputHeight", 280, 660, 660, 960, 0},
                      DegenerateCase{"OutputTooLargeToIndex", 280, 660, 660, 65536, 65536}),
    [](const ::testing::TestParamInfo<DegenerateCase>& info) { return std::string(info.param.name); });

// Corners of a vehicle 0.4 wide and 2 long with seams at 0.52 rad: the front-left seam
// y - 1 = -t (x + 0.2) with the edge line y = 1 (diagonal of slope +1), the back-left seam
// y + 1 = t (x + 0.2) with the edge line y = -1 (slope -1).
const f32 kT = static_cast<f32>(std::tan(0.52));

struct WeightCase {
    const char* name;
    f32 seam[3];
    f32 edgeY;
    bool flag;
    f32 x, y;
    s32 expected;
};

class BlendWeightTest : public ::testing::TestWithParam<WeightCase> {};

TEST_P(BlendWeightTest, WeightBetweenSeamAndEdge) {
    const WeightCase& stCase = GetParam();
    const f32 f32Edge[3] = {0.0f, -1.0f, stCase.edgeY};
    EXPECT_EQ(ISV_GetBlendWeight(stCase.seam, f32Edge, stCase.flag, stCase.x, stCase.y),
              stCase.expected);
}

// From (-1.2, 1) on the edge line, the diagonal meets the front-left seam s = t / (1 + t)
// further up and right; a point a fraction q of the way up has weight 32 (1 - q).
const f32 kS = kT / (1.0f + kT);
#define FRONT_LEFT_SEAM {-kT, -1.0f, 1.0f - 0.2f * kT}
#define BACK_LEFT_SEAM {kT, -1.0f, -1.0f + 0.2f * kT}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlendWeightTest,
    ::testing::Values(
        WeightCase{"FrontOnTheSeam", FRONT_LEFT_SEAM, 1.0f, true, -1.2f, 1.0f + kT, 0},
        WeightCase{"FrontOnTheEdge", FRONT_LEFT_SEAM, 1.0f, true, -1.2f, 1.0f, 32},
        WeightCase{"FrontThreeTenthsUp", FRONT_LEFT_SEAM, 1.0f, true, -1.2f + 0.3f * kS,
                   1.0f + 0.3f * kS, 22},
        WeightCase{"BeyondTheEdgeClamped", FRONT_LEFT_SEAM, 1.0f, true, -1.2f, 0.5f, 32},
        WeightCase{"BackOnTheSeam", BACK_LEFT_SEAM, -1.0f, false, -1.2f, -1.0f - kT, 0},
        WeightCase{"BackOnTheEdge", BACK_LEFT_SEAM, -1.0f, false, -1.2f, -1.0f, 32},
        // A seam of slope +1 runs parallel to the diagonal: it never meets it.
        WeightCase{"DiagonalParallelToTheSeam", {1.0f, -1.0f, 1.2f}, 1.0f, true, -1.2f, 1.5f,
                   16},
        // At the corner both meeting points coincide with the point.
        WeightCase{"AtTheCorner", FRONT_LEFT_SEAM, 1.0f, true, -0.2f, 1.0f, 16}),
    [](const ::testing::TestParamInfo<WeightCase>& info) { return std::string(info.param.name); });

#undef FRONT_LEFT_SEAM
#undef BACK_LEFT_SEAM

// A 20-pixel row: where the seams have crossed (nA > nB) the row has no single pixels and
// the right blend starts at nA; a seam crossing left of the image gives no left blend.
TEST(LutBandRowTest, SeamCrossingsSplitTheRow) {
    SV_LUT_WORK_S stWork{};
    stWork.s32Width = 20;
    stWork.s32Height = 10;
    stWork.f32MinX = -1.0f;
    stWork.f32MaxY = 2.0f;
    stWork.f32PixHScale = 0.1f;
    stWork.f32InvPixHScale = 10.0f;
    stWork.f32PixVScale = 0.1f;
    stWork.f32InvPixVScale = 10.0f;
    stWork.f32FrontY = 1.0f;
    stWork.f32BackY = -1.0f;
    const auto vertical = [](f32* line, f32 x) {  // steep line a*x - y + c = 0 through (x, 1)
        line[0] = 1e6f;
        line[1] = -1.0f;
        line[2] = 1.0f - 1e6f * x;
    };
    struct Row {
        f32 xA, xB;  // where seam A and seam B cross the row
        s32 left, single, right;
    };
    const Row astRows[] = {
        {-0.5f, 0.5f, 5, 10, 5},    // ordinary row: 0..4 left, 5..14 single, 15..19 right
        {0.55f, -0.45f, 15, 0, 5},  // crossed seams: right blend from nA = 15
        {-3.0f, 0.5f, 0, 15, 5},    // seam A left of the image
        {-0.5f, 4.0f, 5, 15, 0},    // seam B right of the image
    };
    for (const Row& stRow : astRows) {
        vertical(stWork.f32SeamLine[0], stRow.xA);
        vertical(stWork.f32SeamLine[1], stRow.xB);
        SV_LUT_SINGLE_DST_S astSingle[SV_CAMERA_COUNT];
        SV_LUT_MULT_DST_S astMult[SV_LUT_PAIR_LISTS];
        ISV_FillBandRow(3, &stWork, true, astSingle, astMult);
        EXPECT_EQ(astMult[0].stPix.size(), static_cast<size_t>(stRow.left)) << stRow.xA;
        EXPECT_EQ(astSingle[2].stPix.size(), static_cast<size_t>(stRow.single)) << stRow.xA;
        ASSERT_EQ(astMult[1].stPix.size(), static_cast<size_t>(stRow.right)) << stRow.xA;
        if (stRow.right > 0) {
            EXPECT_EQ(astMult[1].stPix.front().x, 20 - stRow.right);
            EXPECT_EQ(astMult[1].stPix.back().x, 19);
        }
        // Ground points: camera A (left) sees (y, -x), the front camera (x, y); y = 2 - 0.3.
        if (stRow.left > 0) {
            EXPECT_FLOAT_EQ(astMult[0].stPointA[0].x, 1.7f);
            EXPECT_FLOAT_EQ(astMult[0].stPointA[0].y, 1.0f);
            EXPECT_FLOAT_EQ(astMult[0].stPointB[0].x, -1.0f);
            EXPECT_FLOAT_EQ(astMult[0].stPointB[0].y, 1.7f);
        }
        for (size_t i = 0; i < astMult[1].stPix.size(); i++) {  // camera A (right) sees (-y, x)
            EXPECT_FLOAT_EQ(astMult[1].stPointA[i].x, -1.7f);
        }
        for (const cv::Point& stPix : astSingle[2].stPix) {
            EXPECT_EQ(stPix.y, 3);
        }
    }
    // The back band uses seams 2 and 3, lists 6 and 7 and camera 3, which sees (-x, -y).
    vertical(stWork.f32SeamLine[2], -0.5f);
    vertical(stWork.f32SeamLine[3], 0.5f);
    SV_LUT_SINGLE_DST_S astSingle[SV_CAMERA_COUNT];
    SV_LUT_MULT_DST_S astMult[SV_LUT_PAIR_LISTS];
    ISV_FillBandRow(3, &stWork, false, astSingle, astMult);
    EXPECT_EQ(astMult[6].stPix.size(), 5u);
    EXPECT_EQ(astMult[7].stPix.size(), 5u);
    ASSERT_EQ(astSingle[3].stPix.size(), 10u);
    EXPECT_FLOAT_EQ(astSingle[3].stPoint[0].x, 0.5f);  // x = -0.5 seen as 0.5
    EXPECT_FLOAT_EQ(astSingle[3].stPoint[0].y, -1.7f);
    EXPECT_FLOAT_EQ(astMult[6].stPointB[0].y, -1.7f);
}

}  // namespace
