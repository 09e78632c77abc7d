// The check that every camera of a run was given an image of its own (ISV_CheckDistinctImages):
// what it costs beside a calibration, and, with --figures, the distances its two limits are
// chosen from.
//
// Benchmarks (Google Benchmark) on the rig's six 1920 x 1080 source images and their detected
// corners: the check as a good run meets it (six different images, compared up to their first
// differing byte), and as a refusal meets it (one camera's image given for another: one pair
// compared to its last byte); a calibration of the same rig, beside which the check runs, is
// calibrate_bench's.
//
// --figures [quick]: with the six-camera detection, for
// - every pair of different cameras of the rigs the tests render (seeds, both lenses, vehicle
//   sizes, noise, blur, JPEG, rigs without mounting or placement errors, mirror arms, side
//   markers off the middle, point-symmetric rigs), per group the smallest
//   ISV_CornerSetDistance, the smallest distance one marker's four corners keep to the other
//   camera's corners, and the smallest ISV_ImageDifference (and the difference at other
//   reductions than the check's 8): how close two cameras ever come; and every pair whose
//   corner sets lie within 5 px one by one, with how far their markers are the same markers
//   (corners in the same turn, code cells read differently: what ISV_MarkersAgree decides on),
//   and how many pairs read a marker either camera took alike at its corners in both images
//   (what ISV_ShareMarkers decides on); short cars whose side cameras see the three markers of
//   their side among the rigs;
// - every camera against a copy of its image saved again (JPEG 95 .. 15, PNG, a small blur),
//   per variant the largest corner distance, image difference and code cells read
//   differently: how far a copy moves;
// - on the short cars, every camera's capture saved again as JPEG (92 .. 15) and given for
//   every other camera, detected as that camera takes its markers: how many the check refuses,
//   and of those whose corners lie apart (the other camera took other markers of it) how many
//   markers read alike in both images and how far the images differ.
// "quick" renders fewer rigs (a few minutes instead of about half an hour). The figures go to
// standard error; docs/measurements.md, "One capture given for two cameras", holds them.
//
// Run: build/bench/distinct_images_bench [--benchmark_repetitions=3]
//      build/bench/distinct_images_bench --figures [quick]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T;
using svtest::RigLens;
using svtest::RigOptions;
using svtest::SyntheticRig;

typedef std::map<s32, cv::Mat> Images;
typedef std::map<s32, SV_TAG_POINTS_T> Corners;

Images RigImages(const SyntheticRig& rig) {
    Images images;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) images[c] = rig.image(c);
    return images;
}

// The six-camera detection's corners of every camera; its count lines go to a string.
Corners Detect(const Images& images) {
    std::ostringstream sink;
    std::streambuf* const pOld = std::cout.rdbuf(sink.rdbuf());
    Corners corners;
    ISV_DetectAllTags(images, corners, ISV_DetectSixChnTagSlots);
    std::cout.rdbuf(pOld);
    return corners;
}

const SyntheticRig& Rig() {
    static const SyntheticRig rig;
    return rig;
}

void BM_CheckSixDifferentImages(benchmark::State& state) {
    const Images images = RigImages(Rig());
    const Corners corners = Detect(images);
    for (auto _ : state) {
        const bool ok = ISV_CheckDistinctImages(images, corners);
        if (!ok) state.SkipWithError("refused the rig's own images");
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_CheckSixDifferentImages)->Unit(benchmark::kMicrosecond);

void BM_CheckOneImageGivenTwice(benchmark::State& state) {
    Images images = RigImages(Rig());
    images[SV_ENUM_CAMERA_EXTEND1] = images[SV_ENUM_CAMERA_LEFT].clone();  // separate buffers
    const Corners corners = Detect(images);
    google::LogSeverity old = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_FATAL;  // the refusal's line each iteration
    for (auto _ : state) {
        const bool ok = ISV_CheckDistinctImages(images, corners);
        if (ok) state.SkipWithError("took one image given twice");
        benchmark::DoNotOptimize(ok);
    }
    FLAGS_minloglevel = old;
}
BENCHMARK(BM_CheckOneImageGivenTwice)->Unit(benchmark::kMicrosecond);

// --- figures ----------------------------------------------------------------------------

constexpr f64 kInf = std::numeric_limits<f64>::infinity();

// Smallest distance that one marker's four corners (either slot of either camera) keep to the
// other camera's corners: the largest of the four distances to the nearest corner there. The
// check compares whole sets instead; this says how close a single marker comes.
f64 OneMarkerDistance(const SV_TAG_POINTS_T& a, const SV_TAG_POINTS_T& b) {
    f64 best = kInf;
    for (int pass = 0; pass < 2; ++pass) {
        const SV_TAG_POINTS_T& x = pass == 0 ? a : b;
        const SV_TAG_POINTS_T& y = pass == 0 ? b : a;
        for (int slot = 0; slot < 2; ++slot) {
            f64 reach = 0.0;
            for (int k = 0; k < 4; ++k) {
                const f64 px = x[8 * slot + 2 * k], py = x[8 * slot + 2 * k + 1];
                f64 nearest = kInf;
                for (int j = 0; j < 8; ++j) {
                    if (y[2 * j] == -1.0 || y[2 * j + 1] == -1.0) continue;
                    nearest = std::min(nearest, std::hypot(px - y[2 * j], py - y[2 * j + 1]));
                }
                reach = std::max(reach, nearest);
            }
            best = std::min(best, reach);
        }
    }
    return best;
}

// Mean absolute difference per byte of two images reduced by r on each side (area mean).
f64 DifferenceAt(const cv::Mat& a, const cv::Mat& b, int r) {
    cv::Mat sa, sb;
    cv::resize(a, sa, cv::Size(a.cols / r, a.rows / r), 0, 0, cv::INTER_AREA);
    cv::resize(b, sb, cv::Size(b.cols / r, b.rows / r), 0, 0, cv::INTER_AREA);
    return cv::norm(sa, sb, cv::NORM_L1) / static_cast<f64>(sa.total() * sa.channels());
}
f64 Difference(const cv::Mat& a, const cv::Mat& b) { return ISV_ImageDifference(a, b); }
// Other reductions than the check's 8, for comparison.
const int kOtherReductions[] = {1, 2, 4, 16, 32};
constexpr int kOtherCount = sizeof(kOtherReductions) / sizeof(kOtherReductions[0]);

bool AllFound(const SV_TAG_POINTS_T& p) {
    return std::none_of(p.begin(), p.end(), [](f64 v) { return v == -1.0; });
}

// Corner sets within this distance make a pair of different cameras a close pair, whose
// markers and images are listed one by one.
constexpr f64 kClosePairPx = 5.0;

// Smallest figures of the pairs of different cameras over a group of rigs.
struct PairFigures {
    f64 f64Sets = kInf, f64OneMarker = kInf, f64Diff = kInf;
    std::string strSetsWhere, strMarkerWhere, strDiffWhere;
    f64 aDiffAt[kOtherCount] = {kInf, kInf, kInf, kInf, kInf};
    int s32Rigs = 0, s32Lost = 0;
    std::vector<std::string> vecClose;  // the close pairs
    int s32CloseCells = 99;             // fewest code cells read differently in a close pair
    int s32CloseUnread = 0;
    f64 f64CloseOrdered = kInf;         // smallest ordered distance of a close pair
    // ISV_ShareMarkers on every pair: the pairs with a marker read alike at the same corners in
    // both images (what the check's second way of matching markers needs), their smallest image
    // difference, and the pairs with one read alike and none differently.
    int s32Pairs = 0, s32SharedPairs = 0, s32OnlySharedPairs = 0;
    f64 f64SharedDiff = kInf;
    std::string strSharedWhere;
};

void AddRig(const RigOptions& options, const std::string& name, PairFigures& fig) {
    const SyntheticRig rig(options);
    const Images images = RigImages(rig);
    const Corners corners = Detect(images);
    ++fig.s32Rigs;
    for (s32 a = 0; a < SV_CAMERA_COUNT; ++a) {
        if (!AllFound(corners.at(a))) ++fig.s32Lost;
        for (s32 b = a + 1; b < SV_CAMERA_COUNT; ++b) {
            const f64 sets = ISV_CornerSetDistance(corners.at(a), corners.at(b));
            const f64 one = OneMarkerDistance(corners.at(a), corners.at(b));
            const std::string where = name + " cameras " + std::to_string(a) + "/" + std::to_string(b);
            if (sets < fig.f64Sets) fig.f64Sets = sets, fig.strSetsWhere = where;
            if (one < fig.f64OneMarker) fig.f64OneMarker = one, fig.strMarkerWhere = where;
            const f64 diff = Difference(images.at(a), images.at(b));
            if (diff < fig.f64Diff) fig.f64Diff = diff, fig.strDiffWhere = where;
            const SV_MARKER_SHARE_S share = ISV_ShareMarkers(images.at(a), corners.at(a), images.at(b), corners.at(b));
            ++fig.s32Pairs;
            if (share.s32Shared > 0) {
                ++fig.s32SharedPairs;
                if (share.s32Differing == 0) ++fig.s32OnlySharedPairs;
                if (diff < fig.f64SharedDiff) fig.f64SharedDiff = diff, fig.strSharedWhere = where;
            }
            if (sets <= kClosePairPx) {
                const SV_MARKER_MATCH_S m = ISV_MatchMarkers(images.at(a), corners.at(a), images.at(b), corners.at(b));
                char line[200];
                std::snprintf(line, sizeof line, "%s: sets %.2f px, same turn %.2f px, code cells differing %d%s, "
                              "images %.2f apart", where.c_str(), sets, m.f64Ordered, m.s32Cells,
                              m.s32Unread ? " (a marker not read)" : "", diff);
                fig.vecClose.push_back(line);
                if (m.s32Cells >= 0) fig.s32CloseCells = std::min(fig.s32CloseCells, m.s32Cells);
                fig.s32CloseUnread += m.s32Unread;
                fig.f64CloseOrdered = std::min(fig.f64CloseOrdered, m.f64Ordered);
            }
            for (int r = 0; r < kOtherCount; ++r)
                fig.aDiffAt[r] = std::min(fig.aDiffAt[r], DifferenceAt(images.at(a), images.at(b), kOtherReductions[r]));
        }
    }
}

void PrintPairs(const char* group, const PairFigures& fig) {
    std::fprintf(stderr, "different cameras  %-22s %3d rigs  sets %8.2f px (%s)  one marker %8.2f px (%s)%s\n", group,
                 fig.s32Rigs, fig.f64Sets, fig.strSetsWhere.c_str(), fig.f64OneMarker, fig.strMarkerWhere.c_str(),
                 fig.s32Lost ? "  (some corners lost)" : "");
    std::fprintf(stderr, "                   %-22s image difference %.2f (%s)\n", "", fig.f64Diff,
                 fig.strDiffWhere.c_str());
    std::fprintf(stderr, "                   %-22s image difference at reductions", "");
    for (int r = 0; r < kOtherCount; ++r) std::fprintf(stderr, "  %d: %.2f", kOtherReductions[r], fig.aDiffAt[r]);
    std::fprintf(stderr, "\n");
    if (!fig.vecClose.empty())
        std::fprintf(stderr, "                   %-22s %zu pairs with corner sets within %.0f px: fewest code cells "
                     "differing %d, smallest same-turn distance %.2f px, %d markers not read\n",
                     "", fig.vecClose.size(), kClosePairPx, fig.s32CloseCells, fig.f64CloseOrdered, fig.s32CloseUnread);
    std::fprintf(stderr, "                   %-22s markers either camera took, read in both images: %d of %d pairs "
                 "read one alike (%d none differently), their smallest image difference %.2f (%s)\n", "",
                 fig.s32SharedPairs, fig.s32Pairs, fig.s32OnlySharedPairs, fig.f64SharedDiff, fig.strSharedWhere.c_str());
}

struct Variant {
    const char* name;
    cv::Mat (*make)(const cv::Mat&);
};

const Variant kVariants[] = {
    {"JPEG 95", [](const cv::Mat& m) { return svtest::RigImageSavedAgain(m, 95); }},
    {"JPEG 75", [](const cv::Mat& m) { return svtest::RigImageSavedAgain(m, 75); }},
    {"JPEG 50", [](const cv::Mat& m) { return svtest::RigImageSavedAgain(m, 50); }},
    {"JPEG 30", [](const cv::Mat& m) { return svtest::RigImageSavedAgain(m, 30); }},
    {"JPEG 15", [](const cv::Mat& m) { return svtest::RigImageSavedAgain(m, 15); }},
    {"PNG", [](const cv::Mat& m) { return svtest::RigImageSavedAgain(m, 0); }},
    {"blur 0.5 px", [](const cv::Mat& m) { cv::Mat o; cv::GaussianBlur(m, o, cv::Size(), 0.5); return o; }},
    {"blur 1.0 px", [](const cv::Mat& m) { cv::Mat o; cv::GaussianBlur(m, o, cv::Size(), 1.0); return o; }},
};
constexpr int kVariantCount = sizeof(kVariants) / sizeof(kVariants[0]);

struct CopyFigures {
    f64 f64Largest = 0.0, f64LargestDiff = 0.0;
    f64 f64LargestOrdered = 0.0;  // largest same-turn distance of a copy's markers
    int s32Cells = 0, s32Unread = 0;  // most code cells read differently; markers not read
    f64 aDiffAt[kOtherCount] = {0, 0, 0, 0, 0};
    std::string strWhere;
    int s32Copies = 0, s32Lost = 0, s32SamePixels = 0;
};

void AddCopies(const RigOptions& options, const std::string& name, CopyFigures* figs) {
    const SyntheticRig rig(options);
    const Images images = RigImages(rig);
    const Corners corners = Detect(images);
    for (int v = 0; v < kVariantCount; ++v) {
        Images copies;
        for (const auto& e : images) copies[e.first] = kVariants[v].make(e.second);
        const Corners copied = Detect(copies);
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            CopyFigures& fig = figs[v];
            ++fig.s32Copies;
            if (!AllFound(copied.at(c))) ++fig.s32Lost;
            if (cv::norm(images.at(c), copies.at(c), cv::NORM_INF) == 0) ++fig.s32SamePixels;
            fig.f64LargestDiff = std::max(fig.f64LargestDiff, Difference(images.at(c), copies.at(c)));
            for (int r = 0; r < kOtherCount; ++r)
                fig.aDiffAt[r] = std::max(fig.aDiffAt[r], DifferenceAt(images.at(c), copies.at(c), kOtherReductions[r]));
            const SV_MARKER_MATCH_S m = ISV_MatchMarkers(images.at(c), corners.at(c), copies.at(c), copied.at(c));
            fig.f64LargestOrdered = std::max(fig.f64LargestOrdered, m.f64Ordered);
            fig.s32Cells = std::max(fig.s32Cells, m.s32Cells);
            fig.s32Unread += m.s32Unread;
            const f64 d = ISV_CornerSetDistance(corners.at(c), copied.at(c));
            if (d > fig.f64Largest || fig.strWhere.empty()) {
                fig.f64Largest = std::max(fig.f64Largest, d);
                fig.strWhere = name + " camera " + std::to_string(c);
            }
        }
    }
}

// One camera's capture saved again and given for another camera, detected as that camera
// takes its markers: per variant, how many such copies the check refuses, and the figures of
// the copies whose corners do not coincide with the first camera's (the other camera took
// other markers of the capture): fewest markers read alike, most read differently or not at
// all, largest image difference.
struct OtherCameraFigures {
    int s32Copies = 0, s32Refused = 0, s32Lost = 0;
    int s32Apart = 0;  // corner sets not coinciding
    int s32FewestShared = 99, s32MostDiffering = 0, s32MostUnread = 0;
    f64 f64LargestDiff = 0.0;
    std::vector<std::string> vecPassed;
};

const int kOtherQualities[] = {92, 75, 50, 30, 15};
constexpr int kOtherQualityCount = sizeof(kOtherQualities) / sizeof(kOtherQualities[0]);

void AddCopiesForOtherCameras(const RigOptions& options, const std::string& name, OtherCameraFigures* figs) {
    const SyntheticRig rig(options);
    const Images images = RigImages(rig);
    const Corners corners = Detect(images);
    google::LogSeverity old = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_FATAL;  // the refusals' lines
    for (int q = 0; q < kOtherQualityCount; ++q)
        for (s32 a = 0; a < SV_CAMERA_COUNT; ++a) {
            const cv::Mat copy = svtest::RigImageSavedAgain(images.at(a), kOtherQualities[q]);
            for (s32 b = 0; b < SV_CAMERA_COUNT; ++b) {
                if (b == a) continue;
                OtherCameraFigures& fig = figs[q];
                Images given = images;
                given[b] = copy;
                Corners taken = corners;
                taken[b] = Detect({{b, copy}}).at(b);
                ++fig.s32Copies;
                if (!AllFound(taken.at(a)) || !AllFound(taken.at(b))) ++fig.s32Lost;
                const bool refused = !ISV_CheckDistinctImages(given, taken);
                fig.s32Refused += refused;
                if (!refused) fig.vecPassed.push_back(name + " camera " + std::to_string(a) + " for " + std::to_string(b));
                if (ISV_CornersCoincide(taken.at(a), taken.at(b))) continue;
                ++fig.s32Apart;
                const SV_MARKER_SHARE_S share = ISV_ShareMarkers(images.at(a), taken.at(a), copy, taken.at(b));
                fig.s32FewestShared = std::min(fig.s32FewestShared, share.s32Shared);
                fig.s32MostDiffering = std::max(fig.s32MostDiffering, share.s32Differing);
                fig.s32MostUnread = std::max(fig.s32MostUnread, share.s32Unread);
                fig.f64LargestDiff = std::max(fig.f64LargestDiff, Difference(images.at(a), copy));
            }
        }
    FLAGS_minloglevel = old;
}

// Short cars whose side cameras see the three markers of their side (svtest::RigShortCar and
// its kin: 360 to 420 long, markers 95 to 150 from the body, both lenses).
std::vector<std::pair<std::string, RigOptions>> ShortCars(bool quick) {
    std::vector<std::pair<std::string, RigOptions>> cars;
    for (const RigLens lens : {RigLens::Default, RigLens::Strong})
        for (u32 seed : {5u, 6u, 1u, 4u}) {
            RigOptions o = svtest::RigShortCar();
            o.eLens = lens;
            o.u32Seed = seed;
            cars.emplace_back(std::string(lens == RigLens::Default ? "default" : "strong") + " car 380 seed " +
                                  std::to_string(seed), o);
            if (quick) break;
        }
    RigOptions shortest = svtest::RigShortestCar();
    cars.emplace_back("default car 360 seed 1", shortest);
    shortest.eLens = RigLens::Strong;
    cars.emplace_back("strong car 360 seed 1", shortest);
    const RigOptions square = svtest::RigShortCarWithMarkersInLine();
    cars.emplace_back("default car 420 square markers seed 41", square);
    return cars;
}

int Figures(bool quick) {
    const int seeds = quick ? 2 : 8;
    std::map<std::string, PairFigures> pairs;
    CopyFigures copies[kVariantCount];
    const RigLens lenses[] = {RigLens::Default, RigLens::Strong};
    for (const RigLens lens : lenses) {
        const char* lensName = lens == RigLens::Default ? "default" : "strong";
        for (int seed = 1; seed <= seeds; ++seed) {
            RigOptions o;
            o.u32Seed = static_cast<u32>(seed);
            o.eLens = lens;
            const std::string name = std::string(lensName) + " seed " + std::to_string(seed);
            AddRig(o, name, pairs["seeds, lenses"]);
            AddCopies(o, name, copies);
            std::fprintf(stderr, ".");
        }
        const f64 sizes[][2] = {{180, 800}, {180, 1500}, {300, 800}, {300, 1500}, {250, 1200}};
        for (const auto& s : sizes) {
            for (int seed = 1; seed <= (quick ? 1 : 3); ++seed) {
                RigOptions o;
                o.u32Seed = static_cast<u32>(seed);
                o.eLens = lens;
                o.f64VehicleWidth = s[0];
                o.f64VehicleLength = s[1];
                const std::string name = std::string(lensName) + " " + std::to_string(int(s[0])) + "x" +
                                         std::to_string(int(s[1])) + " seed " + std::to_string(seed);
                AddRig(o, name, pairs["vehicle sizes"]);
                // The rig as exact as the renderer makes it: no mounting or placement error, so
                // that the left and right cameras, and the front and rear side cameras, are
                // mirror images of each other up to the lens's principal points.
                o.f64MountAngleErrDeg = 0.0;
                o.f64MountPosErr = 0.0;
                o.f64MarkerPosErr = 0.0;
                o.f64MarkerYawErrDeg = 0.0;
                AddRig(o, name + " exact", pairs["no errors"]);
                std::fprintf(stderr, ".");
            }
        }
        for (int seed = 1; seed <= (quick ? 1 : 3); ++seed) {
            RigOptions o;
            o.u32Seed = static_cast<u32>(seed);
            o.eLens = lens;
            const std::string name = std::string(lensName) + " seed " + std::to_string(seed);
            RigOptions noise = o;
            noise.f64NoiseSigma = 4.0;
            AddRig(noise, name + " noise 4", pairs["noise, blur, JPEG"]);
            RigOptions blur = o;
            blur.f64BlurSigma = 1.2;
            AddRig(blur, name + " blur 1.2", pairs["noise, blur, JPEG"]);
            RigOptions jpeg = o;
            jpeg.s32JpegQuality = 75;
            AddRig(jpeg, name + " JPEG 75", pairs["noise, blur, JPEG"]);
            // Copies of noisy and JPEG images: the re-encoding meets what a camera delivers.
            AddCopies(noise, name + " noise 4", copies);
            AddCopies(jpeg, name + " JPEG 75", copies);
            std::fprintf(stderr, ".");
        }
    }
    // Rigs the options give besides: front side cameras on mirror arms, side markers far off
    // the middle, and precise rigs that are nearly their own half turn (the closest pairs).
    for (const RigLens lens : lenses) {
        const char* lensName = lens == RigLens::Default ? "default" : "strong";
        for (int seed = 1; seed <= (quick ? 1 : 3); ++seed) {
            for (const f64 ahead : {0.0, 30.0, 60.0}) {
                RigOptions o = svtest::RigWithMirrorArms(ahead);
                o.u32Seed = static_cast<u32>(seed);
                o.eLens = lens;
                const std::string name = std::string(lensName) + " mirrors " + std::to_string(int(ahead)) +
                                         " ahead seed " + std::to_string(seed);
                AddRig(o, name, pairs["mirror arms"]);
                if (ahead == 30.0) AddCopies(o, name, copies);
            }
            RigOptions o;
            o.u32Seed = static_cast<u32>(seed);
            o.eLens = lens;
            o.f64VehicleWidth = 270;
            o.f64VehicleLength = 1400;
            o.f64SideMarkerAhead = seed == 2 ? -250.0 : 250.0;
            for (auto& m : o.aSideMounts) {
                m.f64SetIn = 120;
                m.f64Height = 320;
            }
            AddRig(o, std::string(lensName) + " 270x1400 side markers " + (seed == 2 ? "-250" : "+250") + " seed " +
                          std::to_string(seed), pairs["side markers off the middle"]);
            const f64 kErrors[][4] = {{0, 0, 0, 0}, {0.05, 0.2, 0.5, 0.1}, {0.1, 0.5, 1.0, 0.2}, {0.3, 1.0, 2.0, 0.3}};
            for (const auto& e : kErrors) {
                RigOptions p;
                p.u32Seed = static_cast<u32>(seed);
                p.eLens = lens;
                p.bPointSymmetric = true;
                p.bDecoy = seed != 1;
                p.f64MountAngleErrDeg = e[0];
                p.f64MountPosErr = e[1];
                p.f64MarkerPosErr = e[2];
                p.f64MarkerYawErrDeg = e[3];
                char name[96];
                std::snprintf(name, sizeof name, "%s symmetric %.2f deg %.1f units%s seed %d", lensName, e[0], e[1],
                              p.bDecoy ? " decoy" : "", seed);
                AddRig(p, name, pairs["point-symmetric"]);
                if (e[0] == 0.05) AddCopies(p, name, copies);
            }
            std::fprintf(stderr, ".");
        }
    }
    OtherCameraFigures others[kOtherQualityCount];
    for (const auto& car : ShortCars(quick)) {
        AddRig(car.second, car.first, pairs["short cars"]);
        AddCopies(car.second, car.first, copies);
        AddCopiesForOtherCameras(car.second, car.first, others);
        std::fprintf(stderr, ".");
    }
    std::fprintf(stderr, "\n");
    for (const auto& e : pairs)
        for (const std::string& line : e.second.vecClose)
            std::fprintf(stderr, "close pair (%s) %s\n", e.first.c_str(), line.c_str());
    PairFigures all;
    for (const auto& e : pairs) {
        PrintPairs(e.first.c_str(), e.second);
        if (e.second.f64Sets < all.f64Sets) all.f64Sets = e.second.f64Sets, all.strSetsWhere = e.second.strSetsWhere;
        if (e.second.f64OneMarker < all.f64OneMarker)
            all.f64OneMarker = e.second.f64OneMarker, all.strMarkerWhere = e.second.strMarkerWhere;
        if (e.second.f64Diff < all.f64Diff) all.f64Diff = e.second.f64Diff, all.strDiffWhere = e.second.strDiffWhere;
        for (int r = 0; r < kOtherCount; ++r) all.aDiffAt[r] = std::min(all.aDiffAt[r], e.second.aDiffAt[r]);
        all.s32Rigs += e.second.s32Rigs;
        all.s32Lost += e.second.s32Lost;
        all.s32Pairs += e.second.s32Pairs;
        all.s32SharedPairs += e.second.s32SharedPairs;
        all.s32OnlySharedPairs += e.second.s32OnlySharedPairs;
        if (e.second.f64SharedDiff < all.f64SharedDiff)
            all.f64SharedDiff = e.second.f64SharedDiff, all.strSharedWhere = e.second.strSharedWhere;
    }
    PrintPairs("all", all);
    f64 largest = 0.0;
    for (int v = 0; v < kVariantCount; ++v) {
        const CopyFigures& f = copies[v];
        std::fprintf(stderr, "re-encoded copy    %-22s %3d copies  largest %6.3f px (%s)  same pixels %d  lost %d  image difference %.3f\n",
                     kVariants[v].name, f.s32Copies, f.f64Largest, f.strWhere.c_str(), f.s32SamePixels, f.s32Lost, f.f64LargestDiff);
        std::fprintf(stderr, "                   %-22s image difference at reductions", "");
        for (int r = 0; r < kOtherCount; ++r) std::fprintf(stderr, "  %d: %.3f", kOtherReductions[r], f.aDiffAt[r]);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "                   %-22s same-turn distance %.3f px, code cells differing %d, "
                     "markers not read %d\n", "", f.f64LargestOrdered, f.s32Cells, f.s32Unread);
        largest = std::max(largest, f.f64Largest);
    }
    for (int q = 0; q < kOtherQualityCount; ++q) {
        const OtherCameraFigures& f = others[q];
        std::fprintf(stderr, "copy for another   JPEG %-17d %3d copies  refused %d  (corners lost %d)  other markers "
                     "taken %d: fewest read alike %d, most read differently %d, most not read %d, image difference "
                     "at most %.3f\n", kOtherQualities[q], f.s32Copies, f.s32Refused, f.s32Lost, f.s32Apart,
                     f.s32Apart ? f.s32FewestShared : 0, f.s32MostDiffering, f.s32MostUnread, f.f64LargestDiff);
        for (const std::string& what : f.vecPassed) std::fprintf(stderr, "                   passes: %s\n", what.c_str());
    }
    f64 largestDiff = 0.0;
    for (const CopyFigures& f : copies) largestDiff = std::max(largestDiff, f.f64LargestDiff);
    std::fprintf(stderr, "corners: largest move of a copy %.3f px, closest two cameras %.2f px\n", largest, all.f64Sets);
    std::fprintf(stderr, "images: largest difference of a copy %.3f, smallest of two cameras %.2f\n", largestDiff,
                 all.f64Diff);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--figures") == 0) {
        return Figures(argc >= 3 && std::strcmp(argv[2], "quick") == 0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
