/*
 * Places the vehicle rectangle, given in bird's-eye pixels, over the picture centred in a label,
 * then steps, shifts and turns that overlay. placeVehicleOverlay yields the screen rectangle that
 * the other functions change.
 */
#include "vehicleoverlay.h"

#include <QtGlobal>

namespace svapp {

bool placeVehicleOverlay(const SV_RECT_S& vehicleRect, const QSize& birdViewSize,
                         const QRect& labelGeometry, const QSize& pictureSize,
                         VehicleOverlayPlacement* placement) {
    const int birdViewWidth = birdViewSize.width();
    const int birdViewHeight = birdViewSize.height();
    // Returns false with placement untouched for a null placement or a non-positive bird's-eye
    // size, which would divide by zero below.
    if (placement == nullptr || birdViewWidth <= 0 || birdViewHeight <= 0) return false;

    // The rectangle as fractions of the bird's-eye image.
    const double rx = static_cast<double>(vehicleRect.s32X) / birdViewWidth;
    const double ry = static_cast<double>(vehicleRect.s32Y) / birdViewHeight;
    const double rw = static_cast<double>(vehicleRect.s32Width) / birdViewWidth;
    const double rh = static_cast<double>(vehicleRect.s32Height) / birdViewHeight;

    // The label draws its picture centred.
    const int pictureWidth = pictureSize.width();
    const int pictureHeight = pictureSize.height();
    // Rounded half up: a label at x 10, width 101 gives cx = int(10 + 50.5 + 0.5) = 61.
    const int cx = static_cast<int>(labelGeometry.x() + labelGeometry.width() * 0.5 + 0.5);
    const int cy = static_cast<int>(labelGeometry.y() + labelGeometry.height() * 0.5 + 0.5);
    const int sx = static_cast<int>(cx - pictureWidth * 0.5);
    const int sy = static_cast<int>(cy - pictureHeight * 0.5);

    // A picture 400 wide with rx 0.25 and sx 20 gives ox 120.
    const int ox = static_cast<int>(pictureWidth * rx + sx);
    const int oy = static_cast<int>(pictureHeight * ry + sy);
    const int ow = qMax(0, static_cast<int>(pictureWidth * rw));
    const int oh = qMax(0, static_cast<int>(pictureHeight * rh));
    placement->pictureTopLeft = QPoint(sx, sy);
    placement->overlay = QRect(ox, oy, ow, oh);
    return true;
}

bool steppedVehicleOverlay(const QRect& current, int lengthStep, int widthStep, QRect* next) {
    // Width steps act on x and length steps on y, on both sides: step 5 on width 100 gives 110, x
    // moved left 5.
    const QRect stepped(current.x() - widthStep, current.y() - lengthStep,
                        current.width() + 2 * widthStep, current.height() + 2 * lengthStep);
    // A step leaving zero or negative size is refused, next untouched.
    if (stepped.width() <= 0 || stepped.height() <= 0) return false;
    if (next != nullptr) *next = stepped;
    return true;
}

QPoint shiftedVehicleOverlay(const QPoint& topLeft, int dx, int dy) {
    // Bird's-eye y runs forwards, screen y downwards.
    return QPoint(topLeft.x() + dx, topLeft.y() - dy);
}

f32 vehicleRotationAngle(double step) {
    // Half the step, degrees to radians: step 10 gives about 0.0873 (5 degrees).
    return static_cast<f32>(step / 180.0 * 3.1415926 * 0.5);
}

}  // namespace svapp
