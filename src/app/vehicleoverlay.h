// The vehicle overlay of the bird's-eye result: where it lies over the result picture, how a
// size or shift step moves it, and the turn of a rotate step.
//
// The vehicle rectangle is in pixels of the bird's-eye image, x to the right and y downwards.
// Overlay rectangles are screen pixels in the coordinates of the result label's parent, y
// downwards; the calibrator's shifts run y forwards, that is up the screen. Steps are the
// operator's step s (1, 5, 10 or 15).
#ifndef SV_APP_VEHICLEOVERLAY_H
#define SV_APP_VEHICLEOVERLAY_H

#include <QPoint>
#include <QRect>
#include <QSize>

#include "svcommon.h"

namespace svapp {

// Where the overlay lies: the result picture's top-left corner and the overlay's rectangle,
// both in the label's parent.
struct VehicleOverlayPlacement {
    QPoint pictureTopLeft;
    QRect overlay;
};

// Places the overlay over the share of the result picture (pictureSize, drawn centred in a
// label at labelGeometry) that the vehicle rectangle covers of the bird's-eye image
// (birdViewSize): false for a bird's-eye size that is not positive. The picture's corner is
// sx = trunc(trunc(lx + LW * 0.5 + 0.5) - PW * 0.5) (the same for y), the overlay
// (trunc(PW * x / W + sx), trunc(PH * y / H + sy), trunc(PW * w / W), trunc(PH * h / H)) with
// its size at least 0, in double precision.
bool placeVehicleOverlay(const SV_RECT_S& vehicleRect, const QSize& birdViewSize,
                         const QRect& labelGeometry, const QSize& pictureSize,
                         VehicleOverlayPlacement* placement);

// The overlay after a length step and a width step (each +s or -s, or 0): it grows by the
// step on each side (shrinks for a negative step), as the calibrator changes both
// half-lengths or both half-widths. False, with *next untouched, for a step that would leave
// no length or width.
bool steppedVehicleOverlay(const QRect& current, int lengthStep, int widthStep, QRect* next);

// The overlay's top-left corner after the vehicle frame is shifted by (dx, dy) bird's-eye
// pixels, dy positive forwards.
QPoint shiftedVehicleOverlay(const QPoint& topLeft, int dx, int dy);

// The turn of a rotate step, radians: half the step in degrees, with pi taken as 3.1415926,
// rounded to single precision.
f32 vehicleRotationAngle(double step);

}  // namespace svapp

#endif  // SV_APP_VEHICLEOVERLAY_H
