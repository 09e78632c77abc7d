// Helpers of the marker detection tests (six- and four-camera): kept records built by
// position, which record a slot holds, and tag16h5 markers drawn on a grey image. Pixels of the
// image; corners in the detector's order (pixel edges on integers).
#ifndef SV_TESTS_CALIB_TAG_TESTUTIL_H
#define SV_TESTS_CALIB_TAG_TESTUTIL_H

#include <algorithm>
#include <array>

#include <apriltag/apriltag.h>
#include <apriltag/common/image_u8.h>
#include <apriltag/tag16h5.h>
#include <opencv2/core.hpp>

#include "svcalibsteps.h"

namespace tagtest {

// A kept record (margin 100) whose largest corner x is `position`; its corner y values are
// 100 * index + k (corner k) so that a slot tells which record filled it.
inline SV_TAG_DETECTION_S Kept(f64 position, int index) {
    SV_TAG_DETECTION_S tag;
    tag.f64DecisionMargin = 100.0;
    const f64 dx[4] = {-40.0, 0.0, -5.0, -45.0};
    for (int k = 0; k < 4; ++k) {
        tag.f64Corners[k][0] = position + dx[k];
        tag.f64Corners[k][1] = 100.0 * index + k;
    }
    return tag;
}

// Which record (by the index of Kept) a slot holds; -1 for an untouched slot (all -1).
inline int SlotRecord(const std::array<f64, 8>& slot) {
    if (std::all_of(slot.begin(), slot.end(), [](f64 v) { return v == -1.0; })) return -1;
    return static_cast<int>(slot[1] / 100.0);
}

// Draws tag16h5 marker `id` into an 8-bit grey image: its 8 x 8 bitmap (white ring included)
// with cells of `cell` pixels and the top-left at `origin`.
inline void DrawTag(cv::Mat& gray, int id, cv::Point origin, int cell) {
    apriltag_family_t* family = tag16h5_create();
    image_u8_t* bitmap = apriltag_to_image(family, id);
    for (int y = 0; y < bitmap->height; ++y) {
        for (int x = 0; x < bitmap->width; ++x) {
            const cv::Rect r(origin.x + x * cell, origin.y + y * cell, cell, cell);
            gray(r).setTo(bitmap->buf[y * bitmap->stride + x]);
        }
    }
    image_u8_destroy(bitmap);
    tag16h5_destroy(family);
}

}  // namespace tagtest

#endif  // SV_TESTS_CALIB_TAG_TESTUTIL_H
