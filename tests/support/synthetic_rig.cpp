// Synthetic rig: layout, truth and renderer. Frames, units and pixel conventions are stated in
// synthetic_rig.h.
//
// Rendering is by inverse mapping: every pixel sample is unprojected through the fisheye model
// to a ray from the camera centre, the ray is traced against the vehicle body (a box), the
// ground (z = 0, markers on it) and the sky, and the pixel takes the mean of its samples. A
// first pass takes one sample at each pixel centre and notes which surface it hit; a second
// pass takes n x n samples in every pixel whose 3 x 3 neighbourhood sees more than one
// surface, and in every pixel on a marker (whose bit edges are not surfaces of their own).
#include "synthetic_rig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <apriltag/apriltag.h>
#include <apriltag/tag16h5.h>
}

namespace svtest {

namespace {

constexpr f64 kPi = 3.14159265358979323846;
constexpr f64 kDeg = kPi / 180.0;

// Marker bitmap: 8 x 8 cells of 13 units, the black square from cell edge 1 to 7.
constexpr f64 kCell = SyntheticRig::kMarkerSide / 6.0;

// Ground texture: kTexSize^2 texels over [-kTexHalf, kTexHalf]^2 of the ground.
constexpr s32 kTexSize = 2048;
constexpr f64 kTexHalf = 3072.0;

// Surface classes of a sample (pass 1 marks pixels whose neighbourhood mixes classes).
enum : u8 {
    kClsFrame = 0,   // beyond the lens field
    kClsSky = 1,
    kClsGround = 2,
    kClsBody = 3,    // 3..8: body faces x-, x+, y-, y+, z-, z+
    kClsMarker = 16  // 16 + entry of the marker list
};

// Portable uniform numbers in [-1, 1] (std distributions differ between libraries).
class Uniform {
public:
    explicit Uniform(u32 seed) : m_gen(seed) {}
    f64 operator()() { return static_cast<f64>(m_gen()) / 4294967295.0 * 2.0 - 1.0; }

private:
    std::mt19937 m_gen;
};

cv::Matx33d rotZ(f64 a) {
    const f64 c = std::cos(a), s = std::sin(a);
    return cv::Matx33d(c, -s, 0, s, c, 0, 0, 0, 1);
}

cv::Matx33d rodrigues(const cv::Vec3d& r) {
    cv::Matx33d m;
    cv::Rodrigues(r, m);
    return m;
}

cv::Vec3d rodrigues(const cv::Matx33d& m) {
    cv::Vec3d r;
    cv::Rodrigues(m, r);
    return r;
}

f64 wrapAngle(f64 a) {
    while (a > kPi) a -= 2.0 * kPi;
    while (a <= -kPi) a += 2.0 * kPi;
    return a;
}

cv::Matx44d rigid(const cv::Matx33d& r, const cv::Vec3d& t) {
    return cv::Matx44d(r(0, 0), r(0, 1), r(0, 2), t[0], r(1, 0), r(1, 1), r(1, 2), t[1], r(2, 0),
                       r(2, 1), r(2, 2), t[2], 0, 0, 0, 1);
}

// World-to-camera rotation of a camera at heading `azimuth` (direction of the optical axis
// on the ground, from world +x towards +y), looking `pitch` below the horizon, image x level.
cv::Matx33d mountRotation(f64 azimuth, f64 pitch) {
    const cv::Vec3d z(std::cos(pitch) * std::cos(azimuth), std::cos(pitch) * std::sin(azimuth),
                      -std::sin(pitch));
    const cv::Vec3d x(std::sin(azimuth), -std::cos(azimuth), 0.0);
    const cv::Vec3d y = z.cross(x);
    return cv::Matx33d(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
}

struct LensData {
    f64 f64Focal;
    f64 f64P;
    f64 f64FieldDeg;
};

LensData lensData(RigLens lens) {
    switch (lens) {
        case RigLens::Strong:
            return {480.0, -32.0, 100.0};
        case RigLens::Default:
        default:
            return {480.0, -120.0, 95.0};
    }
}

f64 distortTheta(f64 theta, f64 k1, f64 k2) {
    return theta * (1.0 + k1 * theta * theta + k2 * theta * theta * theta * theta);
}

// Inverse of theta_d = theta (1 + k1 theta^2 + k2 theta^4) on the monotonic branch (Newton
// from theta_d).
f64 undistortTheta(f64 rho, f64 k1, f64 k2) {
    f64 theta = rho;
    for (int i = 0; i < 10; ++i) {  // quadratic convergence: 3 to 5 steps
        const f64 t2 = theta * theta;
        const f64 step = (theta * (1.0 + k1 * t2 + k2 * t2 * t2) - rho) / (1.0 + 3.0 * k1 * t2 + 5.0 * k2 * t2 * t2);
        theta -= step;
        if (std::fabs(step) < 1e-13) break;
    }
    return theta;
}

// Everything the tracer needs for one camera, flattened for speed.
struct MarkerView {
    f64 ox, oy;      // first corner
    f64 c, s;        // cos, sin of the yaw
    const u8* bits;  // 8 x 8, row-major, 0 black, 1 white
    u8 cls;
};

struct TraceContext {
    f64 f, cx, cy, k1, k2, rhoMax, thetaMax;
    f64 vignetting;  // v of 1 - v (theta / thetaMax)^4
    cv::Vec3f paper; // the marker paper's white
    f64 rcw[9];  // camera-to-world rotation, row-major
    f64 c[3];    // camera centre
    f64 box[6];  // xmin, xmax, ymin, ymax, zmin, zmax of the body
    f64 hw, hl;  // half footprint
    std::vector<MarkerView> markers;
    const f32* tex;
    // theta at rho = i * rhoMax / (kThetaTable - 1): a start one Newton step from exact.
    std::vector<f64> thetaOfRho;
    f64 tableScale;  // (kThetaTable - 1) / rhoMax
};

constexpr int kThetaTable = 4097;

struct Sample {
    cv::Vec3f rgb;
    u8 cls;
};

const cv::Vec3f kFrameRgb(4.f, 4.f, 5.f);
const cv::Vec3f kHorizonRgb(218.f, 226.f, 236.f);
const cv::Vec3f kZenithRgb(160.f, 188.f, 228.f);
const cv::Vec3f kGroundRgb(124.f, 122.f, 118.f);
const cv::Vec3f kBodyRgb(208.f, 210.f, 202.f);
const cv::Vec3f kInkRgb(26.f, 26.f, 28.f);
const cv::Vec3f kPaperRgb(234.f, 234.f, 230.f);
const f32 kFaceShade[6] = {0.80f, 0.84f, 0.66f, 0.72f, 0.30f, 0.97f};

f32 textureAt(const f32* tex, f64 x, f64 y) {
    const f64 scale = kTexSize / (2.0 * kTexHalf);
    const f64 u = (x + kTexHalf) * scale - 0.5;
    const f64 v = (y + kTexHalf) * scale - 0.5;
    if (!(u >= 0.0 && v >= 0.0 && u < kTexSize - 1 && v < kTexSize - 1)) return 0.f;
    const s32 iu = static_cast<s32>(u), iv = static_cast<s32>(v);
    const f32 fu = static_cast<f32>(u - iu), fv = static_cast<f32>(v - iv);
    const f32* p = tex + static_cast<size_t>(iv) * kTexSize + iu;
    return (p[0] * (1.f - fu) + p[1] * fu) * (1.f - fv) +
           (p[kTexSize] * (1.f - fu) + p[kTexSize + 1] * fu) * fv;
}

Sample trace(const TraceContext& t, f64 u, f64 v) {
    const f64 x = (u - t.cx) / t.f, y = (v - t.cy) / t.f;
    const f64 rho = std::sqrt(x * x + y * y);
    if (rho > t.rhoMax) return {kFrameRgb, kClsFrame};
    // Linear interpolation in the table is within 2e-8 rad; one Newton step makes it exact.
    const f64 pos = rho * t.tableScale;
    const int i = std::min(static_cast<int>(pos), kThetaTable - 2);
    f64 theta = t.thetaOfRho[i] + (pos - i) * (t.thetaOfRho[i + 1] - t.thetaOfRho[i]);
    {
        const f64 t2 = theta * theta;
        theta -= (theta * (1.0 + t.k1 * t2 + t.k2 * t2 * t2) - rho) / (1.0 + 3.0 * t.k1 * t2 + 5.0 * t.k2 * t2 * t2);
    }
    const f64 st = std::sin(theta), ct = std::cos(theta);
    const f64 dc[3] = {rho > 0 ? st * x / rho : 0.0, rho > 0 ? st * y / rho : 0.0, ct};
    const f64 d[3] = {t.rcw[0] * dc[0] + t.rcw[1] * dc[1] + t.rcw[2] * dc[2],
                      t.rcw[3] * dc[0] + t.rcw[4] * dc[1] + t.rcw[5] * dc[2],
                      t.rcw[6] * dc[0] + t.rcw[7] * dc[1] + t.rcw[8] * dc[2]};
    // Lens fall-off towards the rim.
    const f64 r2 = theta * theta / (t.thetaMax * t.thetaMax);
    const f32 vignette = static_cast<f32>(1.0 - t.vignetting * r2 * r2);

    // Vehicle body (slab test); the camera is outside the box.
    f64 tNear = -std::numeric_limits<f64>::infinity(), tFar = std::numeric_limits<f64>::infinity();
    int face = -1;
    bool boxHit = true;
    for (int a = 0; a < 3 && boxHit; ++a) {
        const f64 lo = t.box[2 * a], hi = t.box[2 * a + 1];
        if (std::fabs(d[a]) < 1e-15) {
            if (t.c[a] < lo || t.c[a] > hi) boxHit = false;
            continue;
        }
        f64 t1 = (lo - t.c[a]) / d[a], t2 = (hi - t.c[a]) / d[a];
        int f1 = 2 * a;  // entering through the low plane when d > 0
        if (t1 > t2) {
            std::swap(t1, t2);
            f1 = 2 * a + 1;
        }
        if (t1 > tNear) {
            tNear = t1;
            face = f1;
        }
        tFar = std::min(tFar, t2);
        if (tNear > tFar) boxHit = false;
    }
    boxHit = boxHit && tNear > 0.0 && face >= 0;
    const f64 tGround = d[2] < 0.0 ? -t.c[2] / d[2] : std::numeric_limits<f64>::infinity();

    if (boxHit && tNear < tGround) {
        // Light falls from above: the roof is brightest, the underside darkest; a soft
        // gradient up the sides keeps the faces from being flat.
        const f64 hz = t.c[2] + tNear * d[2];
        const f32 grad =
            face < 4 ? static_cast<f32>(0.9 + 0.1 * (hz - t.box[4]) / (t.box[5] - t.box[4])) : 1.f;
        return {kBodyRgb * (kFaceShade[face] * grad * vignette), static_cast<u8>(kClsBody + face)};
    }
    if (!std::isfinite(tGround)) {
        const f32 e = static_cast<f32>(std::min(1.0, std::max(0.0, d[2])));
        return {(kHorizonRgb * (1.f - e) + kZenithRgb * e) * vignette, kClsSky};
    }
    const f64 gx = t.c[0] + tGround * d[0], gy = t.c[1] + tGround * d[1];
    for (const MarkerView& m : t.markers) {
        const f64 dx = gx - m.ox, dy = gy - m.oy;
        const f64 mx = m.c * dx + m.s * dy, my = -m.s * dx + m.c * dy;
        const f64 bu = 1.0 + mx / kCell, bv = 7.0 - my / kCell;
        if (bu >= 0.0 && bu < 8.0 && bv >= 0.0 && bv < 8.0) {
            const u8 bit = m.bits[static_cast<int>(bv) * 8 + static_cast<int>(bu)];
            return {(bit ? t.paper : kInkRgb) * vignette, m.cls};
        }
    }
    // Ground: texture, the vehicle's soft shadow, haze towards the horizon.
    const f64 ox = std::max(std::fabs(gx) - t.hw, 0.0), oy = std::max(std::fabs(gy) - t.hl, 0.0);
    const f64 out = std::sqrt(ox * ox + oy * oy);
    const f64 sh = std::min(1.0, out / 25.0);
    const f32 shadow = static_cast<f32>(0.3 + 0.7 * sh * sh * (3.0 - 2.0 * sh));
    const f32 tex = textureAt(t.tex, gx, gy);
    cv::Vec3f rgb = (kGroundRgb + cv::Vec3f(tex, tex, tex)) * shadow;
    const f32 haze = static_cast<f32>(1.0 - std::exp(-tGround / 9000.0));
    rgb = rgb * (1.f - haze) + kHorizonRgb * haze;
    return {rgb * vignette, kClsGround};
}

u8 toByte(f32 v) { return static_cast<u8>(std::min(255.f, std::max(0.f, v + 0.5f))); }

// The six cameras' nominal mounts: centre and viewing direction.
struct Mount {
    cv::Vec3d centre;
    f64 azimuthDeg;
    f64 pitchDeg;
};

}  // namespace

const std::array<std::array<s32, 2>, SV_CAMERA_COUNT> SyntheticRig::kSlotMarkers = {
    {{{5, 4}}, {{3, 2}}, {{4, 3}}, {{1, 0}}, {{0, 5}}, {{2, 1}}}};
const std::array<s32, SV_CAMERA_COUNT> SyntheticRig::kFarMarkers = {{0, 1, -1, -1, 4, 3}};

const char* RigImageSuffix(s32 camera) {
    // The tests' own copy of the file-name suffixes, so that they check the engine's table
    // rather than repeat it.
    static const char* const kSuffix[SV_CAMERA_COUNT] = {"_l.jpg", "_r.jpg",  "_f.jpg",
                                                         "_b.jpg", "_l2.jpg", "_r2.jpg"};
    return (camera >= 0 && camera < SV_CAMERA_COUNT) ? kSuffix[camera] : "";
}

RigOptions RigWithMirrorArms(f64 ahead) {
    RigOptions o;
    o.bDecoy = false;
    RigSideMount& m = o.aSideMounts[0];
    m.f64SetIn = -ahead;
    m.f64Out = 20.0;
    m.f64Height = 200.0;
    m.f64TurnDeg = -20.0;
    o.aPitchDeg[SV_ENUM_CAMERA_LEFT] = o.aPitchDeg[SV_ENUM_CAMERA_RIGHT] = 70.0;
    // Midway between the mirror heads (L/2 + ahead) and the rear side cameras (-L/4).
    o.f64SideMarkerAhead = 0.5 * (0.25 * o.f64VehicleLength + ahead);
    return o;
}

RigOptions RigCar() {
    RigOptions o;
    o.bDecoy = false;
    o.f64VehicleWidth = 180.0;
    o.f64VehicleLength = 450.0;
    o.f64VehicleHeight = 150.0;
    for (RigSideMount& m : o.aSideMounts) m.f64Height = 95.0;
    o.aEndMounts[0].f64Height = 60.0;
    o.aEndMounts[1].f64Height = 100.0;
    o.aPitchDeg = {{45.0, 45.0, 30.0, 45.0, 45.0, 45.0}};
    o.f64EndMarkerAhead = 150.0;
    o.f64EndMarkerOut = 50.0;
    o.f64SideMarkerOut = 200.0;
    return o;
}

RigOptions RigCarWithEndCamerasOff(f64 across, f64 turnDeg) {
    RigOptions o = RigCar();
    o.aEndMounts[0].f64Across = across;
    o.aEndMounts[0].f64TurnDeg = -turnDeg;
    o.aEndMounts[1].f64Across = -across;
    o.aEndMounts[1].f64TurnDeg = turnDeg;
    o.aPitchDeg[SV_ENUM_CAMERA_FRONT] = 15.0;
    o.aPitchDeg[SV_ENUM_CAMERA_BACK] = 20.0;
    return o;
}

RigOptions RigShortCar() {
    RigOptions o;
    o.u32Seed = 5;
    o.bDecoy = false;
    o.f64VehicleWidth = 170.0;
    o.f64VehicleLength = 380.0;
    o.f64VehicleHeight = 145.0;
    for (RigSideMount& m : o.aSideMounts) {
        m.f64Height = 90.0;
        m.f64TurnDeg = 10.0;
    }
    o.aEndMounts[0].f64Height = 60.0;
    o.aEndMounts[1].f64Height = 100.0;
    o.aPitchDeg = {{55.0, 55.0, 30.0, 45.0, 55.0, 55.0}};
    o.f64EndMarkerAhead = 120.0;
    o.f64EndMarkerOut = 40.0;
    o.f64SideMarkerOut = 150.0;
    return o;
}

RigOptions RigShortCarWithMarkersInLine() {
    RigOptions o = RigShortCar();
    o.u32Seed = 41;
    o.f64VehicleWidth = 180.0;
    o.f64VehicleLength = 420.0;
    o.f64VehicleHeight = 150.0;
    for (RigSideMount& m : o.aSideMounts) m.f64Height = 110.0;
    o.aEndMounts[0].f64Height = 75.0;
    o.aEndMounts[1].f64Height = 110.0;
    o.aPitchDeg = {{65.0, 65.0, 60.0, 60.0, 65.0, 65.0}};
    o.f64EndMarkerAhead = 150.0;
    o.f64EndMarkerOut = o.f64SideMarkerOut = 50.0;
    o.f64MarkerTurnDeg = 0.0;
    return o;
}

RigOptions RigShortestCar() {
    RigOptions o = RigShortCar();
    o.f64VehicleWidth = 160.0;
    o.f64VehicleLength = 360.0;
    o.f64VehicleHeight = 140.0;
    for (auto& m : o.aSideMounts) m.f64Height = 80.0, m.f64TurnDeg = 20.0;
    o.aPitchDeg = {{50.0, 50.0, 25.0, 40.0, 50.0, 50.0}};
    o.aEndMounts[0].f64Height = 55.0;
    o.aEndMounts[1].f64Height = 95.0;
    o.aEndMounts[0].f64Across = 40.0;
    o.aEndMounts[1].f64Across = -40.0;
    o.f64EndMarkerAhead = 95.0;
    o.f64SideMarkerOut = 120.0;
    o.u32Seed = 1;
    return o;
}

RigOptions RigLikeReal(RigOptions o) {
    o.f64FocalSpreadPct = std::max(o.f64FocalSpreadPct, 0.5);
    o.f64LensK2 = o.f64LensK2 != 0.0 ? o.f64LensK2 : -0.003;
    o.f64PrincipalOffsetX = 6.0;
    o.f64PrincipalOffsetY = -4.0;
    o.f64PrincipalSpreadX = o.f64PrincipalSpreadY = 6.0;
    o.f64MarkerYawErrDeg = std::max(o.f64MarkerYawErrDeg, 40.0);
    o.f64MarkerPosErr = std::max(o.f64MarkerPosErr, 15.0);
    const f64 kAxes[3] = {3.0, 3.0, 2.0};
    for (int a = 0; a < 3; ++a) {
        const f64 e = std::isnan(o.aMountAxisErrDeg[a]) ? o.f64MountAngleErrDeg : o.aMountAxisErrDeg[a];
        o.aMountAxisErrDeg[a] = std::max(e, kAxes[a]);
    }
    o.f64Vignetting = std::max(o.f64Vignetting, 0.5);
    o.f64NoiseSigma = std::max(o.f64NoiseSigma, 1.5);
    o.f64BlurSigma = std::max(o.f64BlurSigma, 0.6);
    if (o.s32JpegQuality <= 0) o.s32JpegQuality = 92;
    return o;
}

SV_CAMERA_INTRINSIC_S RigCamera::intrinsic() const {
    SV_CAMERA_INTRINSIC_S s;
    s.f64Fx = f64Focal;
    s.f64Fy = f64Focal;
    s.f64Cx = f64Cx;
    s.f64Cy = f64Cy;
    s.s32Width = s32Width;
    s.s32Height = s32Height;
    return s;
}

SV_CAMERA_EXTRINSIC_S RigCamera::extrinsicTag0() const {
    SV_CAMERA_EXTRINSIC_S s;
    for (int i = 0; i < 3; ++i) {
        s.f64Rotate[i] = vRvecTag0[i];
        s.f64Translate[i] = vTvecTag0[i];
    }
    return s;
}

SyntheticRig::SyntheticRig(const RigOptions& options) : m_options(options) {
    if (m_options.s32SuperSample < 1) m_options.s32SuperSample = 1;
    buildCameras();
    buildMarkers();

    if (!m_options.bRender) return;
    buildGroundTexture();
    renderCameras({0, 1, 2, 3, 4, 5});
}

void SyntheticRig::buildGroundTexture() {
    // Ground texture: smooth value noise of a few octaves and a fine grain, grey levels.
    cv::RNG rng(0x9e3779b9u ^ (m_options.u32Seed * 2654435761u));
    m_groundTexture = cv::Mat::zeros(kTexSize, kTexSize, CV_32F);
    const struct {
        int n;
        f64 amp;
    } octaves[] = {{12, 9.0}, {48, 6.0}, {256, 4.0}, {kTexSize, 2.5}};
    for (const auto& o : octaves) {
        cv::Mat small(o.n, o.n, CV_32F), big;
        rng.fill(small, cv::RNG::NORMAL, 0.0, o.amp);
        if (o.n == kTexSize)
            big = small;
        else
            cv::resize(small, big, cv::Size(kTexSize, kTexSize), 0, 0, cv::INTER_CUBIC);
        m_groundTexture += big;
    }
}

void SyntheticRig::buildCameras() {
    const LensData lens = lensData(m_options.eLens);
    const f64 hw = 0.5 * m_options.f64VehicleWidth, hl = 0.5 * m_options.f64VehicleLength;
    // Distance of a side pair from the middle along the vehicle: a quarter of the length, or
    // set in from the pair's end face.
    auto along = [&](const RigSideMount& m) {
        return std::isnan(m.f64SetIn) ? 0.25 * m_options.f64VehicleLength : hl - m.f64SetIn;
    };
    const RigSideMount& fs = m_options.aSideMounts[0];
    const RigSideMount& rs = m_options.aSideMounts[1];
    const f64 frontY = along(fs), rearY = along(rs);
    const RigEndMount& fe = m_options.aEndMounts[0];
    const RigEndMount& be = m_options.aEndMounts[1];
    const f64 frontZ = !std::isnan(fe.f64Height) ? fe.f64Height : m_options.bPointSymmetric ? 250.0 : 180.0;
    const f64 backZ = !std::isnan(be.f64Height) ? be.f64Height : 250.0;
    const std::array<f64, SV_CAMERA_COUNT>& pitch = m_options.aPitchDeg;
    // Camera enum order: left, right, front, back, second left, second right. The front
    // cameras of each side turn forwards, the rear ones backwards, so that each sees the
    // marker at its end of the vehicle and the one at the middle of its side.
    const Mount mounts[SV_CAMERA_COUNT] = {
        {{-hw - fs.f64Out, frontY, fs.f64Height}, 180.0 - fs.f64TurnDeg, pitch[0]},
        {{hw + fs.f64Out, frontY, fs.f64Height}, fs.f64TurnDeg, pitch[1]},
        {{fe.f64Across, hl + fe.f64Out, frontZ}, 90.0 - fe.f64TurnDeg, pitch[2]},
        {{be.f64Across, -hl - be.f64Out, backZ}, -90.0 + be.f64TurnDeg, pitch[3]},
        {{-hw - rs.f64Out, -rearY, rs.f64Height}, 180.0 + rs.f64TurnDeg, pitch[4]},
        {{hw + rs.f64Out, -rearY, rs.f64Height}, -rs.f64TurnDeg, pitch[5]},
    };

    Uniform uni(m_options.u32Seed);
    // The focal spread draws from a generator of its own, so that the other seeded errors stay
    // those of the rig without it.
    Uniform focalUni(m_options.u32Seed * 31u + 17u);
    const f64 k1 = 1.0 / lens.f64P, k2 = m_options.f64LensK2;
    auto axisErr = [&](int a) {
        const f64 e = m_options.aMountAxisErrDeg[a];
        return (std::isnan(e) ? m_options.f64MountAngleErrDeg : e) * kDeg;
    };
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        RigCamera& cam = m_cameras[c];
        cam.s32Camera = c;
        cam.s32Width = kWidth;
        cam.s32Height = kHeight;
        cam.f64Focal = lens.f64Focal;
        if (m_options.f64FocalSpreadPct != 0.0)
            cam.f64Focal *= 1.0 + 0.01 * m_options.f64FocalSpreadPct * focalUni();
        cam.f64P = lens.f64P;
        cam.f64K2 = k2;
        cam.f64FieldRad = lens.f64FieldDeg * kDeg;
        cam.f64CircleRadius = cam.f64Focal * distortTheta(cam.f64FieldRad, k1, k2);
        // Principal points off the image centre, as real sensors sit on their lenses.
        cam.f64Cx = 0.5 * kWidth + m_options.f64PrincipalOffsetX + m_options.f64PrincipalSpreadX * uni();
        cam.f64Cy = 0.5 * kHeight + m_options.f64PrincipalOffsetY + m_options.f64PrincipalSpreadY * uni();
        cam.mK = cv::Matx33d(cam.f64Focal, 0, cam.f64Cx, 0, cam.f64Focal, cam.f64Cy, 0, 0, 1);
        cam.vD = cv::Vec4d(k1, k2, 0, 0);

        const cv::Vec3d rotErr(axisErr(0) * uni(), axisErr(1) * uni(), axisErr(2) * uni());
        const f64 p = m_options.f64MountPosErr;
        const cv::Vec3d posErr(p * uni(), p * uni(), p * uni());
        const cv::Matx33d r =
            rodrigues(rotErr) * mountRotation(mounts[c].azimuthDeg * kDeg, mounts[c].pitchDeg * kDeg);
        cam.vCentreWorld = mounts[c].centre + posErr;
        cam.vRvecWorld = rodrigues(r);
        cam.vTvecWorld = -(r * cam.vCentreWorld);
        for (int s = 0; s < 2; ++s) cam.aSlotMarkers[s] = kSlotMarkers[c][s];
    }
    if (m_options.bPointSymmetric) {
        // The second camera of each half-turn pair takes the first one's principal point.
        for (const auto& pair : {std::pair<s32, s32>(0, 5), {1, 4}, {2, 3}}) {
            RigCamera& to = m_cameras[pair.second];
            const RigCamera& from = m_cameras[pair.first];
            to.f64Cx = from.f64Cx;
            to.f64Cy = from.f64Cy;
            to.mK = cv::Matx33d(to.f64Focal, 0, to.f64Cx, 0, to.f64Focal, to.f64Cy, 0, 0, 1);
        }
    }
}

void SyntheticRig::buildMarkers() {
    const f64 hw = 0.5 * m_options.f64VehicleWidth, hl = 0.5 * m_options.f64VehicleLength;
    // Nominal centres and turns of the six ring markers: 0 rear left, 1 rear right, 2 middle
    // right, 3 front right, 4 front left, 5 middle left. The turns differ so that no step of
    // the engine can get away with assuming markers square to the vehicle.
    // A point-symmetric rig turns markers 3, 4 and 5 half a turn from 0, 1 and 2.
    const f64 endOut = m_options.f64EndMarkerOut, endAhead = m_options.f64EndMarkerAhead;
    const f64 sideOut = m_options.f64SideMarkerOut, sideY = m_options.f64SideMarkerAhead;
    const bool sym = m_options.bPointSymmetric;
    const struct {
        f64 x, y, yawDeg;
        s32 id;
    } nominal[kMarkerCount] = {
        {-hw - endOut, -hl - endAhead, 0.0, 11},   {hw + endOut, -hl - endAhead, 90.0, 23},
        {hw + sideOut, sideY, 180.0, 11},          {hw + endOut, hl + endAhead, sym ? 180.0 : -90.0, 23},
        {-hw - endOut, hl + endAhead, sym ? -90.0 : 30.0, 11}, {-hw - sideOut, sideY, sym ? 0.0 : 90.0, 23},
    };

    Uniform uni(m_options.u32Seed * 7u + 3u);
    apriltag_family_t* family = tag16h5_create();
    auto addMarker = [&](s32 index, s32 id, f64 cx, f64 cy, f64 yaw) {
        RigMarker m;
        m.s32Index = index;
        m.s32TagId = id;
        m.f64YawWorld = wrapAngle(yaw);
        const cv::Matx33d rz = rotZ(m.f64YawWorld);
        const cv::Vec3d centre(cx, cy, 0.0);
        m.vOriginWorld = centre - rz * cv::Vec3d(0.5 * kMarkerSide, 0.5 * kMarkerSide, 0.0);
        const f64 model[4][2] = {{0, 0}, {kMarkerSide, 0}, {kMarkerSide, kMarkerSide}, {0, kMarkerSide}};
        for (int k = 0; k < 4; ++k) {
            const cv::Vec3d w = m.vOriginWorld + rz * cv::Vec3d(model[k][0], model[k][1], 0.0);
            m.aCornersWorld[k] = cv::Point3d(w[0], w[1], w[2]);
        }
        image_u8_t* img = apriltag_to_image(family, id);
        cv::Mat bits(8, 8, CV_8U);
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col) bits.at<u8>(r, col) = img->buf[r * img->stride + col] ? 1 : 0;
        image_u8_destroy(img);
        m_markers.push_back(m);
        m_bitmaps.push_back(bits);
    };
    const f64 pe = m_options.f64MarkerPosErr, ye = m_options.f64MarkerYawErrDeg * kDeg;
    for (s32 i = 0; i < kMarkerCount; ++i) {
        const f64 ex = pe * uni(), ey = pe * uni(), eyaw = ye * uni();
        const f64 yawDeg = std::isnan(m_options.f64MarkerTurnDeg) ? nominal[i].yawDeg : m_options.f64MarkerTurnDeg;
        addMarker(i, nominal[i].id, nominal[i].x + ex, nominal[i].y + ey, yawDeg * kDeg + eyaw);
    }
    if (m_options.bDecoy) addMarker(-1, kDecoyTagId, 0.0, hl + 480.0, 15.0 * kDeg);
    tag16h5_destroy(family);

    // Tag0 frame and everything expressed in it.
    const cv::Matx44d t0w = tag0FromWorld();
    const cv::Matx33d rTag0(t0w(0, 0), t0w(0, 1), t0w(0, 2), t0w(1, 0), t0w(1, 1), t0w(1, 2),
                            t0w(2, 0), t0w(2, 1), t0w(2, 2));
    const cv::Vec3d tTag0(t0w(0, 3), t0w(1, 3), t0w(2, 3));
    for (RigMarker& m : m_markers) {
        m.f64YawTag0 = wrapAngle(m.f64YawWorld - m_markers[0].f64YawWorld);
        for (int k = 0; k < 4; ++k) {
            const cv::Vec3d w(m.aCornersWorld[k].x, m.aCornersWorld[k].y, m.aCornersWorld[k].z);
            const cv::Vec3d p = rTag0 * w + tTag0;
            m.aCornersTag0[k] = cv::Point3d(p[0], p[1], p[2]);
        }
    }
    for (RigCamera& cam : m_cameras) {
        const cv::Matx33d r = rodrigues(cam.vRvecWorld);
        // x_cam = R x_w + t, x_w = rTag0^T (x_0 - tTag0).
        const cv::Matx33d r0 = r * rTag0.t();
        cam.vRvecTag0 = rodrigues(r0);
        cam.vTvecTag0 = cam.vTvecWorld - r0 * tTag0;
        cam.vCentreTag0 = rTag0 * cam.vCentreWorld + tTag0;
    }
}

const RigCamera& SyntheticRig::camera(s32 camera) const {
    if (camera < 0 || camera >= SV_CAMERA_COUNT) throw std::out_of_range("SyntheticRig::camera");
    return m_cameras[camera];
}

const RigMarker& SyntheticRig::marker(s32 marker) const {
    if (marker < 0 || marker >= kMarkerCount) throw std::out_of_range("SyntheticRig::marker");
    return m_markers[marker];
}

const RigMarker* SyntheticRig::decoy() const {
    return m_markers.size() > static_cast<size_t>(kMarkerCount) ? &m_markers[kMarkerCount] : nullptr;
}

cv::Matx44d SyntheticRig::tag0FromWorld() const {
    const RigMarker& m0 = m_markers[0];
    const cv::Matx33d r = rotZ(-m0.f64YawWorld);
    return rigid(r, -(r * m0.vOriginWorld));
}

cv::Matx44d SyntheticRig::worldFromTag0() const {
    const RigMarker& m0 = m_markers[0];
    return rigid(rotZ(m0.f64YawWorld), m0.vOriginWorld);
}

cv::Matx44d SyntheticRig::alignedFromWorld() const {
    const cv::Vec3d d = m_cameras[SV_ENUM_CAMERA_FRONT].vCentreWorld -
                        m_cameras[SV_ENUM_CAMERA_BACK].vCentreWorld;
    const cv::Matx33d r = rotZ(0.5 * kPi - std::atan2(d[1], d[0]));
    cv::Vec3d c[4];
    for (int i = 0; i < 4; ++i) c[i] = r * m_cameras[i].vCentreWorld;
    const cv::Vec3d origin(0.5 * (c[0][0] + c[1][0]), 0.5 * (c[2][1] + c[3][1]), 0.0);
    return rigid(r, -origin);
}

bool SyntheticRig::project(s32 camera, const cv::Point3d& world, cv::Point2d* pixel) const {
    const RigCamera& cam = this->camera(camera);
    const cv::Vec3d xc = rodrigues(cam.vRvecWorld) * cv::Vec3d(world.x, world.y, world.z) + cam.vTvecWorld;
    const f64 rxy = std::sqrt(xc[0] * xc[0] + xc[1] * xc[1]);
    const f64 theta = std::atan2(rxy, xc[2]);
    if (theta > cam.f64FieldRad) return false;
    const f64 rho = distortTheta(theta, cam.vD[0], cam.vD[1]);
    if (pixel) {
        if (rxy <= 0.0)
            *pixel = cv::Point2d(cam.f64Cx, cam.f64Cy);
        else
            *pixel = cv::Point2d(cam.f64Cx + cam.f64Focal * rho * xc[0] / rxy,
                                 cam.f64Cy + cam.f64Focal * rho * xc[1] / rxy);
    }
    return true;
}

bool SyntheticRig::projectTag0(s32 camera, const cv::Point3d& tag0, cv::Point2d* pixel) const {
    const cv::Vec4d w = worldFromTag0() * cv::Vec4d(tag0.x, tag0.y, tag0.z, 1.0);
    return project(camera, cv::Point3d(w[0], w[1], w[2]), pixel);
}

bool SyntheticRig::markerCorners(s32 camera, s32 marker, std::array<cv::Point2d, 4>* corners) const {
    const RigMarker* m = marker < 0 ? decoy() : &this->marker(marker);
    if (!m) return false;
    bool ok = true;
    for (int k = 0; k < 4; ++k) ok = project(camera, m->aCornersWorld[k], &(*corners)[k]) && ok;
    return ok;
}

bool SyntheticRig::rayBlocked(const cv::Vec3d& from, const cv::Vec3d& to) const {
    const f64 hw = 0.5 * m_options.f64VehicleWidth, hl = 0.5 * m_options.f64VehicleLength;
    const f64 lo[3] = {-hw, -hl, m_vehicleClearance}, hi[3] = {hw, hl, m_options.f64VehicleHeight};
    f64 tNear = 0.0, tFar = 1.0;  // the segment from -> to
    for (int a = 0; a < 3; ++a) {
        const f64 d = to[a] - from[a];
        if (std::fabs(d) < 1e-15) {
            if (from[a] < lo[a] || from[a] > hi[a]) return false;
            continue;
        }
        f64 t1 = (lo[a] - from[a]) / d, t2 = (hi[a] - from[a]) / d;
        if (t1 > t2) std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
        if (tNear > tFar) return false;
    }
    return true;
}

bool SyntheticRig::markerVisible(s32 camera, s32 marker) const {
    const RigMarker* m = marker < 0 ? decoy() : &this->marker(marker);
    if (!m || markerHidden(marker < 0 ? kMarkerCount : marker, camera)) return false;
    const cv::Vec3d c = this->camera(camera).vCentreWorld;
    cv::Point3d mid(0, 0, 0);
    for (int k = 0; k < 4; ++k) mid += 0.25 * m->aCornersWorld[k];
    std::array<cv::Point3d, 5> points = {m->aCornersWorld[0], m->aCornersWorld[1],
                                         m->aCornersWorld[2], m->aCornersWorld[3], mid};
    for (const cv::Point3d& p : points)
        if (!project(camera, p, nullptr) || rayBlocked(c, cv::Vec3d(p.x, p.y, p.z))) return false;
    return true;
}

bool SyntheticRig::markerFindable(s32 camera, s32 marker) const {
    std::array<cv::Point2d, 4> corners;
    if (!markerVisible(camera, marker) || !markerCorners(camera, marker, &corners)) return false;
    for (int k = 0; k < 4; ++k) {
        const cv::Point2d& p = corners[k];
        if (!(p.x >= 0.0 && p.y >= 0.0 && p.x <= kWidth - 1 && p.y <= kHeight - 1)) return false;
        if (cv::norm(corners[(k + 1) % 4] - p) < kMinFindableEdgePx) return false;
    }
    return true;
}

std::array<f64, 16> SyntheticRig::detectorCorners(s32 camera) const {
    std::array<f64, 16> out;
    for (int s = 0; s < 2; ++s) {
        std::array<cv::Point2d, 4> px;
        markerCorners(camera, kSlotMarkers[camera][s], &px);
        for (int k = 0; k < 4; ++k) {
            out[s * 8 + 2 * k] = px[k].x + kDetectorPixelOffset;
            out[s * 8 + 2 * k + 1] = px[k].y + kDetectorPixelOffset;
        }
    }
    return out;
}

const cv::Mat& SyntheticRig::image(s32 camera) const {
    this->camera(camera);
    return m_images[camera];
}

SV_CALI_IMAGE_S RigImageRecord(const cv::Mat& img) {
    SV_CALI_IMAGE_S r;
    std::memset(&r, 0, sizeof(r));
    r.pu8Data = img.data;  // null for an empty image
    r.s32Channel = 3;
    r.s32Width = img.cols;
    r.s32Height = img.rows;
    return r;
}

cv::Mat RigImageSavedAgain(const cv::Mat& rgb, s32 quality) {
    cv::Mat bgr, back;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> bytes;
    if (quality > 0)
        cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, std::min(100, static_cast<int>(quality))});
    else
        cv::imencode(".png", bgr, bytes);
    cv::cvtColor(cv::imdecode(bytes, cv::IMREAD_COLOR), back, cv::COLOR_BGR2RGB);
    return back;
}

SV_CALI_IMAGE_S SyntheticRig::imageRecord(s32 camera) const { return RigImageRecord(image(camera)); }

cv::Mat RigImageWithMarkerCopy(const SyntheticRig& rig, s32 camera, s32 marker, cv::Point offset) {
    std::array<cv::Point2d, 4> corners;
    if (!rig.markerCorners(camera, marker, &corners)) return cv::Mat();
    std::vector<cv::Point2f> points(corners.begin(), corners.end());
    cv::Rect box = cv::boundingRect(points);
    const int grow = std::max(box.width, box.height) / 2;
    const cv::Rect frame(0, 0, rig.image(camera).cols, rig.image(camera).rows);
    box = cv::Rect(box.x - grow, box.y - grow, box.width + 2 * grow, box.height + 2 * grow) & frame;
    const cv::Rect target = (box + offset) & frame;
    cv::Mat out = rig.image(camera).clone();
    if (target.area() > 0)
        rig.image(camera)(cv::Rect(target.tl() - offset, target.size())).copyTo(out(target));
    return out;
}

CameraImageMap SyntheticRig::imageMap() const {
    CameraImageMap map;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c)
        if (!m_removed[c]) map[c] = imageRecord(c);
    return map;
}

bool SyntheticRig::markerHidden(s32 entry, s32 camera) const {
    return m_hidden.count({entry, -1}) != 0 || m_hidden.count({entry, camera}) != 0;
}

void SyntheticRig::hideMarker(s32 marker, s32 camera) {
    const s32 entry = marker < 0 ? kMarkerCount : marker;
    if (entry >= static_cast<s32>(m_markers.size()) || marker >= kMarkerCount)
        throw std::out_of_range("SyntheticRig::hideMarker");
    if (camera < -1 || camera >= SV_CAMERA_COUNT) throw std::out_of_range("SyntheticRig::hideMarker");
    m_hidden.insert({entry, camera});
    // Only images in which part of the marker's bitmap lies inside the lens field change.
    // Beyond 90 degrees the region outside the field is convex on the ground, so a square
    // whose four outer corners are all outside lies wholly outside.
    const RigMarker& m = m_markers[entry];
    const cv::Matx33d rz = rotZ(m.f64YawWorld);
    std::vector<s32> affected;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        if (camera >= 0 && camera != c) continue;
        bool inField = false;
        for (int k = 0; k < 4 && !inField; ++k) {
            const f64 u = (k == 1 || k == 2) ? 7.0 * kCell : -kCell;
            const f64 v = (k >= 2) ? 7.0 * kCell : -kCell;
            const cv::Vec3d p = m.vOriginWorld + rz * cv::Vec3d(u, v, 0.0);
            inField = project(c, cv::Point3d(p[0], p[1], p[2]), nullptr);
        }
        if (inField) affected.push_back(c);
    }
    if (m_options.bRender) renderCameras(affected);
}

void SyntheticRig::removeCamera(s32 camera) {
    this->camera(camera);
    m_removed[camera] = true;
}

bool SyntheticRig::hasCamera(s32 camera) const {
    return camera >= 0 && camera < SV_CAMERA_COUNT && !m_removed[camera];
}

void SyntheticRig::renderCameras(const std::vector<s32>& cameras) {
    // Each camera's tracing spreads over the threads by rows; the image post-processing (the
    // JPEG codec above all) runs on one thread per image, so the cameras share the threads.
    for (s32 c : cameras) renderCamera(c);
    cv::parallel_for_(cv::Range(0, static_cast<int>(cameras.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) postProcess(cameras[i]);
    });
}

void SyntheticRig::renderCamera(s32 camera) {
    const RigCamera& cam = m_cameras[camera];
    TraceContext t;
    t.f = cam.f64Focal;
    t.cx = cam.f64Cx;
    t.cy = cam.f64Cy;
    t.k1 = cam.vD[0];
    t.k2 = cam.vD[1];
    t.thetaMax = cam.f64FieldRad;
    t.vignetting = m_options.f64Vignetting;
    t.paper = kPaperRgb * static_cast<f32>(m_options.f64PaperWhite);
    t.rhoMax = distortTheta(cam.f64FieldRad, t.k1, t.k2);
    t.thetaOfRho.resize(kThetaTable);
    for (int i = 0; i < kThetaTable; ++i)
        t.thetaOfRho[i] = undistortTheta(t.rhoMax * i / (kThetaTable - 1), t.k1, t.k2);
    t.tableScale = (kThetaTable - 1) / t.rhoMax;
    const cv::Matx33d rcw = rodrigues(cam.vRvecWorld).t();
    for (int i = 0; i < 9; ++i) t.rcw[i] = rcw.val[i];
    for (int i = 0; i < 3; ++i) t.c[i] = cam.vCentreWorld[i];
    t.hw = 0.5 * m_options.f64VehicleWidth;
    t.hl = 0.5 * m_options.f64VehicleLength;
    const f64 box[6] = {-t.hw, t.hw, -t.hl, t.hl, m_vehicleClearance, m_options.f64VehicleHeight};
    std::copy(box, box + 6, t.box);
    for (size_t i = 0; i < m_markers.size(); ++i) {
        if (markerHidden(static_cast<s32>(i), camera)) continue;
        const RigMarker& m = m_markers[i];
        t.markers.push_back({m.vOriginWorld[0], m.vOriginWorld[1], std::cos(m.f64YawWorld),
                             std::sin(m.f64YawWorld), m_bitmaps[i].ptr<u8>(0),
                             static_cast<u8>(kClsMarker + i)});
    }
    t.tex = m_groundTexture.ptr<f32>(0);

    // Pass 1: one sample per pixel centre.
    cv::Mat centre(kHeight, kWidth, CV_32FC3), cls(kHeight, kWidth, CV_8U);
    cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            cv::Vec3f* rgb = centre.ptr<cv::Vec3f>(y);
            u8* k = cls.ptr<u8>(y);
            for (int x = 0; x < kWidth; ++x) {
                const Sample s = trace(t, x, y);
                rgb[x] = s.rgb;
                k[x] = s.cls;
            }
        }
    });

    // Pass 2: n x n samples where the pixel straddles an edge or lies on a marker.
    const int n = m_options.s32SuperSample;
    const f32 light = static_cast<f32>(m_options.f64SceneLight);
    cv::Mat out(kHeight, kWidth, CV_8UC3);
    cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Vec3f* rgb = centre.ptr<cv::Vec3f>(y);
            const u8* k = cls.ptr<u8>(y);
            const u8* kUp = cls.ptr<u8>(std::max(0, y - 1));
            const u8* kDown = cls.ptr<u8>(std::min(kHeight - 1, y + 1));
            u8* o = out.ptr<u8>(y);
            for (int x = 0; x < kWidth; ++x) {
                bool edge = k[x] >= kClsMarker;
                const int x0 = std::max(0, x - 1), x1 = std::min(kWidth - 1, x + 1);
                for (int xx = x0; xx <= x1 && !edge; ++xx)
                    edge = kUp[xx] != k[x] || k[xx] != k[x] || kDown[xx] != k[x];
                cv::Vec3f v = rgb[x];
                if (edge && n > 1) {
                    v = cv::Vec3f(0, 0, 0);
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i < n; ++i)
                            v += trace(t, x + (i + 0.5) / n - 0.5, y + (j + 0.5) / n - 0.5).rgb;
                    v *= 1.f / static_cast<f32>(n * n);
                }
                v *= light;
                o[3 * x] = toByte(v[0]);
                o[3 * x + 1] = toByte(v[1]);
                o[3 * x + 2] = toByte(v[2]);
            }
        }
    });

    m_images[camera] = out;
}

void SyntheticRig::postProcess(s32 camera) {
    // Optics and sensor: blur, noise, then the encoder.
    cv::Mat& out = m_images[camera];
    if (m_options.f64BlurSigma > 0.0)
        cv::GaussianBlur(out, out, cv::Size(0, 0), m_options.f64BlurSigma);
    if (m_options.f64NoiseSigma > 0.0) {
        // One generator per row, seeded from the rig, the camera and the row, so the noise
        // is the same however the rows are spread over threads.
        const f64 sigma = m_options.f64NoiseSigma;
        const u32 base = m_options.u32Seed * 1000003u + static_cast<u32>(camera) * 7919u + 1u;
        cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                cv::RNG rng(static_cast<std::uint64_t>(base) * 2654435761ull + static_cast<std::uint64_t>(y) + 1ull);
                u8* o = out.ptr<u8>(y);
                for (int i = 0; i < 3 * kWidth; ++i)
                    o[i] = toByte(static_cast<f32>(o[i] + rng.gaussian(sigma)));
            }
        });
    }
    if (m_options.s32JpegQuality > 0) out = RigImageSavedAgain(out, m_options.s32JpegQuality);
}

s32 SyntheticRig::writeImages(const std::string& folder, const std::string& prefix, s32 quality) const {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder)) return SV_FAILURE;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        if (m_removed[c]) continue;
        if (m_images[c].empty()) return SV_FAILURE;
        cv::Mat bgr;
        cv::cvtColor(m_images[c], bgr, cv::COLOR_RGB2BGR);
        const std::string path =
            (std::filesystem::path(folder) / (prefix + RigImageSuffix(c))).string();
        try {
            if (!cv::imwrite(path, bgr, {cv::IMWRITE_JPEG_QUALITY, std::max(1, std::min(100, quality))}))
                return SV_FAILURE;
        } catch (const cv::Exception&) {
            return SV_FAILURE;
        }
    }
    return SV_SUCCESS;
}

}  // namespace svtest
