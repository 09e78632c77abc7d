// The vehicle overlay over the bird's-eye result: its place over the centred picture, the
// size and shift steps, and the turn of a rotate step.
#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "vehicleoverlay.h"

namespace {

using svapp::VehicleOverlayPlacement;

// A 960 x 1080 bird's-eye image drawn 700 x 787 into a label of 700 x 800 at (10, 20): the
// centre is (trunc(10 + 350 + 0.5), trunc(20 + 400 + 0.5)) = (360, 420) and the picture's
// corner (trunc(360 - 350), trunc(420 - 393.5)) = (10, 26). Every value is truncated toward
// zero and a size is never negative. A label one pixel wider and higher rounds its centre up:
// the picture's corner then lies one pixel right of and below the label's own rounding
// (labelpicture.h), which is how the overlay has always been placed.
TEST(VehicleOverlay, TheOverlayCoversTheRectanglesShareOfTheCentredPicture) {
    struct Case {
        SV_RECT_S rect;
        QRect label;
        QPoint pictureTopLeft;
        QRect overlay;
    };
    const QSize birdView(960, 1080);
    const QSize picture(700, 787);
    const QRect label(10, 20, 700, 800);
    const Case cases[] = {
        // 700 * 380 / 960 + 10 = 287.08, 787 * 390 / 1080 + 26 = 310.19, 145.83, 218.61
        {{380, 390, 200, 300}, label, {10, 26}, {287, 310, 145, 218}},
        {{0, 0, 960, 1080}, label, {10, 26}, {10, 26, 700, 787}},
        // -14.58 + 10 = -4.58 and -21.86 + 26 = 4.14; 43.75, 58.30
        {{-20, -30, 60, 80}, label, {10, 26}, {-4, 4, 43, 58}},
        // a height of -3.64 becomes 0
        {{455, 12, 0, -5}, label, {10, 26}, {341, 34, 0, 0}},
        // centre (trunc(11 + 350.5 + 0.5), trunc(20 + 400.5 + 0.5)) = (362, 421)
        {{0, 0, 960, 1080}, {11, 20, 701, 801}, {12, 27}, {12, 27, 700, 787}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.s32X << "," << c.rect.s32Y << " "
                                        << c.rect.s32Width << "x" << c.rect.s32Height);
        VehicleOverlayPlacement placement;
        ASSERT_TRUE(svapp::placeVehicleOverlay(c.rect, birdView, c.label, picture, &placement));
        EXPECT_EQ(placement.pictureTopLeft, c.pictureTopLeft);
        EXPECT_EQ(placement.overlay, c.overlay);
    }

    // Without a bird's-eye size there is nothing to place.
    for (const QSize& size : {QSize(0, 1080), QSize(960, 0), QSize(-960, 1080)}) {
        VehicleOverlayPlacement placement{{-7, -7}, {1, 2, 3, 4}};
        EXPECT_FALSE(
            svapp::placeVehicleOverlay({380, 390, 200, 300}, size, label, picture, &placement));
        EXPECT_EQ(placement.pictureTopLeft, QPoint(-7, -7));
        EXPECT_EQ(placement.overlay, QRect(1, 2, 3, 4));
    }
}

// A step of s grows (or shrinks) the frame by s on each side; a decrease that would leave no
// length or width is refused.
TEST(VehicleOverlay, SizeStepsGrowOrShrinkTheFrameOnEachSide) {
    struct Case {
        QRect current;
        int lengthStep, widthStep;
        bool taken;
        QRect next;
    };
    const Case cases[] = {
        {{430, 390, 100, 300}, -10, 0, true, {430, 400, 100, 280}},
        {{430, 400, 100, 280}, 0, 10, true, {420, 400, 120, 280}},
        {{430, 390, 100, 300}, 10, 0, true, {430, 380, 100, 320}},
        {{430, 390, 100, 300}, 0, -10, true, {440, 390, 80, 300}},
        {{430, 390, 21, 300}, 0, -10, true, {440, 390, 1, 300}},
        {{430, 390, 20, 300}, 0, -10, false, {}},  // width 0
        {{430, 390, 18, 300}, 0, -10, false, {}},  // width -2
        {{430, 390, 100, 20}, -10, 0, false, {}},
        {{430, 390, 0, 0}, 0, 1, false, {}},       // an empty overlay keeps no height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current.width() << "x" << c.current.height()
                                        << " by " << c.lengthStep << "," << c.widthStep);
        QRect next(1, 2, 3, 4);
        ASSERT_EQ(svapp::steppedVehicleOverlay(c.current, c.lengthStep, c.widthStep, &next),
                  c.taken);
        EXPECT_EQ(next, c.taken ? c.next : QRect(1, 2, 3, 4));
    }
}

// A shift forwards (dy > 0) moves the overlay up the screen.
TEST(VehicleOverlay, ShiftsMoveTheOverlayWithYForwards) {
    struct Case {
        int dx, dy;
        QPoint topLeft;
    };
    for (const Case& c : {Case{0, 5, {100, 195}}, Case{-5, 0, {95, 200}}, Case{5, 0, {105, 200}},
                          Case{0, -5, {100, 205}}, Case{15, 10, {115, 190}}}) {
        EXPECT_EQ(svapp::shiftedVehicleOverlay({100, 200}, c.dx, c.dy), c.topLeft)
            << c.dx << "," << c.dy;
    }
}

// A rotate step turns by half the step in degrees.
TEST(VehicleOverlay, ARotateStepTurnsByHalfTheStepInDegrees) {
    const double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    for (double step : {1.0, 5.0, 10.0, 15.0, 0.0}) {
        EXPECT_NEAR(svapp::vehicleRotationAngle(step), step * 0.5 * kRadiansPerDegree, 1e-6)
            << step;
    }
    EXPECT_NEAR(svapp::vehicleRotationAngle(15.0), 0.1309, 1e-4);  // 7.5 degrees
}

}  // namespace
