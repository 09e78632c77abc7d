// make_readme_pictures: draws the README's pictures from the reference rig.
//
//   make_readme_pictures <folder>        (normally docs/pictures)
//
// Writes, into the folder:
//   marker-layout.png   top view of the reference rig (tests/support/synthetic_rig.h, without
//                       its mounting and laying errors), front to the right: the vehicle's
//                       footprint, the six cameras with their numbers, names and file
//                       suffixes and where each looks (the ground point of its optical axis),
//                       the six markers as their tag16h5 bitmaps with their numbers, ids and
//                       the two cameras that see each, the distances in centimetres (one rig
//                       unit is about one centimetre), and a legend of the same;
//   window-folder.png   the window after the sample rig's folder is opened (page 2);
//   window-result.png   the bird's-eye result with the vehicle frame (page 6);
//   window-cameras.png  the camera views (page 5);
//   window-corners.png  the corner editor on the front camera with its magnifier (page 3).
// The window pictures come from the window itself on Qt's offscreen platform, driven as an
// operator drives it (tests/app/windowdriver.h), on the sample rig's images as
// tools/make_sample_rig writes them (the reference rig, seed 1, JPEG quality 95), calibrated
// by the engine through the window. The program fails (exit 1) when a step does not reach the
// page it should or a message box comes up.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QTemporaryDir>
#include <QWindow>

#include <glog/logging.h>

#include <apriltag/apriltag.h>
#include <apriltag/tag16h5.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "mainwindow.h"
#include "svcommon.h"
#include "synthetic_rig.h"
#include "windowdriver.h"

namespace {

using svtest::SyntheticRig;

constexpr double kPi = 3.14159265358979323846;

// Width the window pictures are scaled down to when the window is wider, pixels: about the
// width a README page shows a picture at, and small enough to keep each window picture to a
// few hundred KB (the program prints each file's size).
constexpr int kWindowPictureWidth = 1000;

bool save(const QImage& image, const QString& path) {
    // Quality 0: zlib's strongest compression.
    if (!image.convertToFormat(QImage::Format_RGB32).save(path, "PNG", 0)) {
        std::fprintf(stderr, "make_readme_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("make_readme_pictures: wrote %s (%d x %d, %lld KB)\n", qPrintable(path),
                image.width(), image.height(), static_cast<long long>(QFileInfo(path).size() / 1024));
    return true;
}

// Camera file suffix without the extension ("_l" .. "_r2").
QString suffixOf(int camera) {
    QString suffix = QString::fromStdString(CameraImageSuffixes[camera]);
    suffix.chop(4);  // ".jpg"
    return suffix;
}

// ---------------------------------------------------------------------------------------
// Marker layout

const QColor kCameraColours[SV_CAMERA_COUNT] = {
    QColor(214, 39, 40),  QColor(31, 119, 180), QColor(44, 160, 44),
    QColor(148, 103, 189), QColor(255, 127, 14), QColor(23, 190, 207),
};
const QColor kGround(236, 238, 230);
const QColor kBody(200, 206, 214);
const QColor kInk(40, 40, 40);
const QColor kDimension(90, 90, 90);

// Ground position (x across to the right, y forwards, rig units) of a camera's centre and of
// the point where its optical axis meets the ground; its tilt below the horizon and its
// heading (degrees from +x towards +y).
struct CameraLook {
    cv::Point2d centre;
    cv::Point2d aim;
    double height = 0.0;
    double tiltDeg = 0.0;
    double headingDeg = 0.0;
};

CameraLook lookOf(const svtest::RigCamera& camera) {
    cv::Matx33d r;
    cv::Rodrigues(camera.vRvecWorld, r);
    const cv::Vec3d axis(r(2, 0), r(2, 1), r(2, 2));  // camera z in the world: R^T (0, 0, 1)
    const cv::Vec3d c = camera.vCentreWorld;
    CameraLook look;
    look.centre = {c[0], c[1]};
    look.height = c[2];
    look.tiltDeg = std::asin(-axis[2]) * 180.0 / kPi;
    look.headingDeg = std::atan2(axis[1], axis[0]) * 180.0 / kPi;
    const double t = axis[2] < -1e-6 ? -c[2] / axis[2] : 0.0;
    look.aim = {c[0] + t * axis[0], c[1] + t * axis[1]};
    return look;
}

cv::Point2d markerCentre(const svtest::RigMarker& marker) {
    cv::Point2d sum(0, 0);
    for (const cv::Point3d& p : marker.aCornersWorld) sum += cv::Point2d(p.x, p.y);
    return sum * 0.25;
}

// Maps rig ground coordinates to picture pixels: seen from above with the front to the right,
// so the vehicle's left side is at the top.
struct GroundToPicture {
    double scale = 0.5;  // pixels per rig unit
    double originX = 0.0;
    double originY = 0.0;
    QPointF operator()(double x, double y) const {
        return QPointF(originX + scale * y, originY + scale * x);
    }
    QPointF operator()(const cv::Point2d& p) const { return (*this)(p.x, p.y); }
};

// A marker as its tag16h5 bitmap lies on the ground: the 8 x 8 cells of libapriltag's image
// (the white ring included), its first corner the bottom-left corner of the black square,
// the first edge along the marker's yaw (synthetic_rig.h, marker model frame).
void drawMarker(QPainter& p, const GroundToPicture& map, const svtest::RigMarker& marker,
                apriltag_family_t* family) {
    image_u8_t* bitmap = apriltag_to_image(family, marker.s32TagId);
    const double cell = SyntheticRig::kMarkerSide / (bitmap->width - 2);
    const cv::Point2d origin(marker.vOriginWorld[0], marker.vOriginWorld[1]);
    const cv::Point2d e1(std::cos(marker.f64YawWorld), std::sin(marker.f64YawWorld));
    const cv::Point2d e2(-e1.y, e1.x);
    const auto at = [&](double u, double v) { return map(origin + u * e1 + v * e2); };
    p.setPen(Qt::NoPen);
    for (int row = 0; row < bitmap->height; ++row) {
        for (int col = 0; col < bitmap->width; ++col) {
            const bool black = bitmap->buf[row * bitmap->stride + col] < 128;
            const double u0 = (col - 1) * cell;
            const double v0 = (bitmap->height - 2 - row) * cell;
            QPolygonF square;
            square << at(u0, v0) << at(u0 + cell, v0) << at(u0 + cell, v0 + cell)
                   << at(u0, v0 + cell);
            p.setBrush(black ? QColor(20, 20, 20) : Qt::white);
            p.drawPolygon(square);
        }
    }
    QPolygonF ring;
    const double out = -cell;
    const double in = SyntheticRig::kMarkerSide + cell;
    ring << at(out, out) << at(in, out) << at(in, in) << at(out, in);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.drawPolygon(ring);
    image_u8_destroy(bitmap);
}

void drawArrowHead(QPainter& p, const QPointF& tip, const QPointF& from, double size) {
    const QPointF d = tip - from;
    const double length = std::hypot(d.x(), d.y());
    if (length < 1e-6) return;
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    QPolygonF head;
    head << tip << tip - u * size + n * size * 0.45 << tip - u * size - n * size * 0.45;
    p.drawPolygon(head);
}

// A dimension line between a and b (picture pixels) with arrowheads, its text over its middle.
void drawDimension(QPainter& p, const QPointF& a, const QPointF& b, const QString& text) {
    p.setPen(QPen(kDimension, 1.2));
    p.setBrush(kDimension);
    p.drawLine(a, b);
    drawArrowHead(p, a, b, 8);
    drawArrowHead(p, b, a, 8);
    const QPointF mid = (a + b) / 2;
    const QFontMetrics metrics(p.font());
    const QRectF box(mid.x() - metrics.horizontalAdvance(text) / 2.0 - 3,
                     mid.y() - metrics.height() / 2.0, metrics.horizontalAdvance(text) + 6,
                     metrics.height());
    p.fillRect(box, QColor(255, 255, 255, 210));
    p.setPen(kDimension);
    p.drawText(box, Qt::AlignCenter, text);
}

// Thin extension line of a dimension.
void drawExtension(QPainter& p, const QPointF& a, const QPointF& b) {
    p.setPen(QPen(kDimension, 0.8, Qt::DotLine));
    p.drawLine(a, b);
}

// Text in a box centred on a point.
void drawLabel(QPainter& p, const QPointF& centre, const QStringList& lines, const QColor& ink,
               bool boldFirst = true) {
    const QFont normal = p.font();
    QFont bold = normal;
    bold.setBold(true);
    const QFontMetrics mNormal(normal);
    const QFontMetrics mBold(bold);
    double width = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QFontMetrics& m = (i == 0 && boldFirst) ? mBold : mNormal;
        width = std::max(width, static_cast<double>(m.horizontalAdvance(lines[i])));
    }
    const double lineHeight = mNormal.height();
    const QRectF box(centre.x() - width / 2 - 4, centre.y() - lineHeight * lines.size() / 2 - 2,
                     width + 8, lineHeight * lines.size() + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 225));
    p.drawRoundedRect(box, 4, 4);
    for (int i = 0; i < lines.size(); ++i) {
        p.setFont(i == 0 && boldFirst ? bold : normal);
        p.setPen(i == 0 ? ink : kInk);
        p.drawText(QRectF(box.left(), box.top() + 2 + i * lineHeight, box.width(), lineHeight),
                   Qt::AlignCenter, lines[i]);
    }
    p.setFont(normal);
}

// The two cameras that see a marker, as "3 back" and "4 second left".
QStringList camerasSeeing(int marker) {
    QStringList cameras;
    for (int c = 0; c < SV_CAMERA_COUNT; ++c) {
        for (int slot = 0; slot < 2; ++slot) {
            if (SyntheticRig::kSlotMarkers[c][slot] == marker) {
                cameras << QString("%1 %2").arg(c).arg(ISV_CameraPlaceName(c));
            }
        }
    }
    return cameras;
}

QString seenBy(int marker) { return "seen by " + camerasSeeing(marker).join(" and "); }

// Where a side camera sits along the vehicle, as a person measures it.
QString alongText(double y) {
    const int cm = static_cast<int>(std::lround(std::fabs(y)));
    if (cm == 0) return "at the middle";
    return QString("%1 cm %2 the middle").arg(cm).arg(y > 0 ? "ahead of" : "behind");
}

// How a camera is turned from straight out of its face, in words.
QString turnText(int camera, double headingDeg) {
    // Straight out: sideways for the side cameras, along the vehicle for the end cameras.
    double straight = 0.0;
    switch (camera) {
        case SV_ENUM_CAMERA_LEFT:
        case SV_ENUM_CAMERA_EXTEND1:
            straight = 180.0;
            break;
        case SV_ENUM_CAMERA_FRONT:
            straight = 90.0;
            break;
        case SV_ENUM_CAMERA_BACK:
            straight = -90.0;
            break;
        default:
            straight = 0.0;
            break;
    }
    double turn = headingDeg - straight;
    while (turn > 180.0) turn -= 360.0;
    while (turn < -180.0) turn += 360.0;
    const int degrees = static_cast<int>(std::lround(std::fabs(turn)));
    if (degrees == 0) return "straight out";
    if (camera == SV_ENUM_CAMERA_FRONT || camera == SV_ENUM_CAMERA_BACK) {
        // Positive turn is counter-clockwise seen from above.
        const bool towardsRight = (camera == SV_ENUM_CAMERA_FRONT) == (turn < 0);
        return QString("turned %1° to the vehicle's %2")
            .arg(degrees)
            .arg(towardsRight ? "right" : "left");
    }
    // Side cameras: forwards when the heading's y is positive.
    const bool forwards = std::sin(headingDeg * kPi / 180.0) > 0;
    return QString("turned %1° %2").arg(degrees).arg(forwards ? "forwards" : "backwards");
}

// Where a marker lies from the vehicle's footprint, in words (distances to its centre).
QString markerPlaceText(const cv::Point2d& c, double halfW, double halfL) {
    const auto cm = [](double d) { return static_cast<int>(std::lround(std::fabs(d))); };
    const QString side = c.x < 0 ? "left" : "right";
    if (std::fabs(c.y) > halfL) {
        const QString end = c.y > 0 ? "ahead of the front" : "behind the back";
        QString text = QString("%1 cm %2").arg(cm(std::fabs(c.y) - halfL)).arg(end);
        if (std::fabs(c.x) > halfW) {
            text += QString(", %1 cm beyond the %2 side").arg(cm(std::fabs(c.x) - halfW)).arg(side);
        } else {
            text += QString(", %1 cm %2 of the centre line").arg(cm(c.x)).arg(side);
        }
        return text;
    }
    return QString("%1 cm out from the %2 side, %3")
        .arg(cm(std::fabs(c.x) - halfW))
        .arg(side)
        .arg(std::fabs(c.y) < 0.5 ? QString("beside the middle") : alongText(c.y));
}

// The top view of the rig with its legend below. rig: the layout drawn (the reference rig
// without its mounting and laying errors); sample: the options of the sample rig, whose errors
// the notes give.
QImage drawMarkerLayout(const SyntheticRig& rig, const svtest::RigOptions& sample) {
    const double halfW = rig.vehicleWidth() / 2;
    const double halfL = rig.vehicleLength() / 2;
    // Half the diagonal of a marker with its white ring: the farthest it reaches from its
    // centre, rig units.
    const double ringSide = SyntheticRig::kMarkerSide * 8.0 / 6.0;
    const double ringHalf = ringSide / 2.0 * std::sqrt(2.0);
    const auto cm = [](double d) {
        return QString("%1 cm").arg(static_cast<int>(std::lround(std::fabs(d))));
    };

    std::array<CameraLook, SV_CAMERA_COUNT> looks;
    for (int c = 0; c < SV_CAMERA_COUNT; ++c) looks[c] = lookOf(rig.camera(c));
    std::array<cv::Point2d, SyntheticRig::kMarkerCount> centres;
    for (int m = 0; m < SyntheticRig::kMarkerCount; ++m) centres[m] = markerCentre(rig.marker(m));

    // Extent of the drawing, rig units.
    double minX = -halfW, maxX = halfW, minY = -halfL, maxY = halfL;
    const auto grow = [&](const cv::Point2d& p, double r) {
        minX = std::min(minX, p.x - r);
        maxX = std::max(maxX, p.x + r);
        minY = std::min(minY, p.y - r);
        maxY = std::max(maxY, p.y + r);
    };
    for (const cv::Point2d& c : centres) grow(c, ringHalf);
    for (const CameraLook& l : looks) {
        grow(l.centre, 0);
        grow(l.aim, 0);
    }

    // Pixels: the picture 1100 wide, as a README shows it; room around the drawing for the
    // labels and the length's dimension below it; the legend under the drawing.
    const int width = 1100;
    const int marginX = 75;
    const int titleHeight = 80;
    const int marginTop = titleHeight + 100;
    const int marginBottom = 100;
    const double scale = (width - 2 * marginX) / (maxY - minY);
    const int drawingBottom =
        marginTop + static_cast<int>(std::ceil((maxX - minX) * scale)) + marginBottom;
    const int height = drawingBottom + 700;  // cut to the legend's end below
    GroundToPicture map;
    map.scale = scale;
    map.originX = marginX - minY * scale;
    map.originY = marginTop - minX * scale;

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font("Arial");
    font.setPixelSize(15);
    QFont bold = font;
    bold.setBold(true);
    p.setFont(font);

    // Title.
    {
        QFont title = font;
        title.setPixelSize(24);
        title.setBold(true);
        p.setFont(title);
        p.setPen(kInk);
        p.drawText(QRectF(20, 12, width - 40, 32), Qt::AlignLeft | Qt::AlignVCenter,
                   "Marker layout, seen from above, front to the right");
        p.setFont(font);
        p.drawText(QRectF(20, 46, width - 40, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   "Six cameras 0-5 and six tag16h5 markers 0-5: each camera sees two markers, "
                   "each marker is seen by two cameras.");
    }

    // Ground.
    p.fillRect(QRectF(0, titleHeight, width, drawingBottom - titleHeight - 10), kGround);

    // Sight lines from each camera to its two markers, under everything else.
    for (int c = 0; c < SV_CAMERA_COUNT; ++c) {
        QColor line = kCameraColours[c];
        line.setAlpha(120);
        p.setPen(QPen(line, 2.2));
        for (int slot = 0; slot < 2; ++slot) {
            p.drawLine(map(looks[c].centre), map(centres[SyntheticRig::kSlotMarkers[c][slot]]));
        }
    }

    // Vehicle footprint with an arrow to its front.
    const QRectF body = QRectF(map(-halfW, -halfL), map(halfW, halfL)).normalized();
    p.setPen(QPen(QColor(120, 128, 138), 2));
    p.setBrush(kBody);
    p.drawRoundedRect(body, 6, 6);
    {
        p.setPen(QPen(kInk, 2));
        p.setBrush(kInk);
        const QPointF tail = map(0, -60);
        const QPointF tip = map(0, 60);
        p.drawLine(tail, tip);
        drawArrowHead(p, tip, tail, 14);
        p.setFont(bold);
        p.drawText(QRectF(tail.x(), tail.y() - 30, tip.x() - tail.x(), 22), Qt::AlignCenter,
                   "FRONT");
        p.setFont(font);
    }

    // Markers.
    apriltag_family_t* family = tag16h5_create();
    for (int m = 0; m < SyntheticRig::kMarkerCount; ++m) drawMarker(p, map, rig.marker(m), family);
    tag16h5_destroy(family);

    // Cameras: the ground point of the optical axis, the camera, its label inside the body.
    for (int c = 0; c < SV_CAMERA_COUNT; ++c) {
        const QPointF at = map(looks[c].centre);
        const QPointF aim = map(looks[c].aim);
        p.setPen(QPen(kCameraColours[c], 2.5, Qt::DashLine));
        p.drawLine(at, aim);
        p.setPen(Qt::NoPen);
        p.setBrush(kCameraColours[c]);
        drawArrowHead(p, aim, at, 13);
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(at, 12, 12);
        p.setFont(bold);
        p.setPen(Qt::white);
        p.drawText(QRectF(at.x() - 12, at.y() - 12, 24, 24), Qt::AlignCenter, QString::number(c));
        p.setFont(font);
    }
    for (int c = 0; c < SV_CAMERA_COUNT; ++c) {
        // Inside the body: beside the end cameras, across from the side cameras.
        const QPointF at = map(looks[c].centre);
        QPointF labelAt;
        if (c == SV_ENUM_CAMERA_FRONT || c == SV_ENUM_CAMERA_BACK) {
            labelAt = QPointF(at.x() + (c == SV_ENUM_CAMERA_FRONT ? -58 : 58), body.center().y());
        } else {
            const double inwards = looks[c].centre.x < 0 ? 1.0 : -1.0;  // picture y
            labelAt = QPointF(at.x(), body.center().y() - inwards * body.height() * 0.27);
        }
        drawLabel(p, labelAt,
                  {QString("%1 (%2)").arg(ISV_CameraPlaceName(c)).arg(suffixOf(c))},
                  kCameraColours[c].darker(130));
    }

    // Marker labels, outside each marker across the vehicle.
    for (int m = 0; m < SyntheticRig::kMarkerCount; ++m) {
        const cv::Point2d& c = centres[m];
        const double away = ringHalf * scale + 34;
        const QPointF labelAt = map(c) + QPointF(0, c.x < 0 ? -away : away);
        const QStringList cameras = camerasSeeing(m);
        drawLabel(p, labelAt,
                  {QString("marker %1, id %2").arg(m).arg(rig.marker(m).s32TagId),
                   "seen by " + cameras.value(0), "and " + cameras.value(1)},
                  kInk);
    }

    // Dimensions: the vehicle's, and the markers' on the left side (the layout mirrors them
    // to the right side and from the front to the back).
    {
        const cv::Point2d c0 = centres[0];  // behind the rear left corner
        const cv::Point2d c2 = centres[2];  // right of the middle
        const cv::Point2d c4 = centres[4];  // ahead of the front left corner
        const cv::Point2d c5 = centres[5];  // left of the middle
        // Vehicle width across the body, behind the front arrow; its length between the body
        // and the right side marker.
        const double widthY = -halfL * 0.2;
        drawDimension(p, map(-halfW, widthY), map(halfW, widthY), cm(2 * halfW));
        const double lengthX = (halfW + c2.x - ringSide / 2) / 2;
        drawExtension(p, map(halfW, halfL), map(lengthX + 10, halfL));
        drawExtension(p, map(halfW, -halfL), map(lengthX + 10, -halfL));
        drawDimension(p, map(lengthX, -halfL), map(lengthX, halfL), cm(2 * halfL));
        // End markers behind the back face, along the side line.
        drawExtension(p, map(c0.x + ringSide / 2, c0.y), map(-halfW + 10, c0.y));
        drawDimension(p, map(-halfW, -halfL), map(-halfW, c0.y), cm(c0.y + halfL));
        // End markers beyond the side, between the front face and the marker.
        const double beyondY = halfL + (c4.y - halfL - ringSide / 2) * 0.5;
        drawExtension(p, map(-halfW, halfL), map(-halfW, beyondY + 10));
        drawExtension(p, map(c4.x, c4.y - ringSide / 2), map(c4.x, beyondY - 10));
        drawDimension(p, map(-halfW, beyondY), map(c4.x, beyondY), cm(c4.x + halfW));
        // Side markers out from the side, behind the marker.
        const double outY = c5.y - ringSide / 2 - 40;
        drawExtension(p, map(c5.x, c5.y - ringSide / 2), map(c5.x, outY - 10));
        drawDimension(p, map(-halfW, outY), map(c5.x, outY), cm(c5.x + halfW));
    }

    // Legend: cameras on the left, markers and notes on the right.
    QFont heading = font;
    heading.setPixelSize(19);
    heading.setBold(true);
    const double lineHeight = QFontMetrics(font).height() + 2;
    const double columnWidth = (width - 60) / 2.0;
    double x = 20;
    double y = drawingBottom + 6;
    const auto text = [&](const QFont& f, const QColor& ink, const QString& s, double indent = 0) {
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRectF(x + indent, y, columnWidth - indent, lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, s);
        y += lineHeight;
    };
    text(heading, kInk, "Cameras");
    y += 4;
    for (int c = 0; c < SV_CAMERA_COUNT; ++c) {
        const CameraLook& l = looks[c];
        p.setPen(Qt::NoPen);
        p.setBrush(kCameraColours[c]);
        p.drawEllipse(QPointF(x + 10, y + lineHeight / 2), 10, 10);
        p.setFont(bold);
        p.setPen(Qt::white);
        p.drawText(QRectF(x, y, 20, lineHeight), Qt::AlignCenter, QString::number(c));
        text(bold, kCameraColours[c].darker(130),
             QString("%1: images named *%2")
                 .arg(ISV_CameraPlaceName(c))
                 .arg(QString::fromStdString(CameraImageSuffixes[c])),
             28);
        QString place;
        if (c == SV_ENUM_CAMERA_FRONT || c == SV_ENUM_CAMERA_BACK) {
            place = QString("%1 out from the %2 face, %3")
                        .arg(cm(std::fabs(l.centre.y) - halfL))
                        .arg(c == SV_ENUM_CAMERA_FRONT ? "front" : "back")
                        .arg(std::fabs(l.centre.x) < 0.5
                                 ? QString("on the centre line")
                                 : QString("%1 off the centre line").arg(cm(l.centre.x)));
        } else {
            place = QString("%1 side, %2, %3 out")
                        .arg(l.centre.x < 0 ? "left" : "right")
                        .arg(alongText(l.centre.y))
                        .arg(cm(std::fabs(l.centre.x) - halfW));
        }
        text(font, kInk, QString("%1, %2 up").arg(place).arg(cm(l.height)), 28);
        text(font, kInk,
             QString("looks %1° down, %2")
                 .arg(static_cast<int>(std::lround(l.tiltDeg)))
                 .arg(turnText(c, l.headingDeg)),
             28);
        const std::array<s32, 2>& seen = SyntheticRig::kSlotMarkers[c];
        text(font, kInk,
             QString("sees markers %1 (left in its image) and %2 (right)").arg(seen[0]).arg(seen[1]),
             28);
        y += 5;
    }

    const double yCameras = y;
    x = 40 + columnWidth;
    y = drawingBottom + 6;
    text(heading, kInk, "Markers");
    y += 4;
    for (int m = 0; m < SyntheticRig::kMarkerCount; ++m) {
        text(bold, kInk, QString("marker %1: tag16h5 id %2").arg(m).arg(rig.marker(m).s32TagId));
        text(font, kInk, markerPlaceText(centres[m], halfW, halfL), 28);
        text(font, kInk, seenBy(m), 28);
        y += 3;
    }
    y += 8;
    text(heading, kInk, "Notes");
    y += 2;
    const QStringList notes = {
        QString("Vehicle %1 x %2; distances to the markers' centres.")
            .arg(cm(2 * halfW))
            .arg(cm(2 * halfL)),
        QString("Markers: black square %1, %2 with the white ring.")
            .arg(cm(SyntheticRig::kMarkerSide))
            .arg(cm(ringSide)),
        "Only ids 11 and 23 count; a camera tells its two markers",
        "apart by which lies further left in its image.",
        QString("The sample rig (tools/make_sample_rig) lays each marker up to"),
        QString("%1 along and across and %2° turned off these places, and")
            .arg(cm(sample.f64MarkerPosErr))
            .arg(static_cast<int>(std::lround(sample.f64MarkerYawErrDeg))),
        QString("mounts each camera up to %1 and %2° off.")
            .arg(cm(sample.f64MountPosErr))
            .arg(static_cast<int>(std::lround(sample.f64MountAngleErrDeg))),
    };
    for (const QString& note : notes) text(font, kInk, note);

    p.end();
    return image.copy(0, 0, width, static_cast<int>(std::ceil(std::max(y, yCameras))) + 16);
}

// ---------------------------------------------------------------------------------------
// The window at its main steps

// Drives one window through a calibration of the sample rig's folder and grabs each page.
class WindowPictures {
public:
    WindowPictures(const QString& sampleDir, const QString& outDir)
        : m_outDir(outDir),
          m_operator(QStringList{sampleDir}, [this](const QString& what) { fail(what); }) {}

    bool run(const SyntheticRig& sample) {
        m_window.resize(1301, 854);  // the form's size
        m_window.show();
        QElapsedTimer clock;
        clock.start();
        while ((m_window.windowHandle() == nullptr || !m_window.windowHandle()->isExposed()) &&
               clock.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }

        // The folder: page 2 with the six file combo boxes and previews.
        find<QPushButton>("Btn_file")->click();
        if (!onPage(2, "opening the folder")) return false;
        if (!grab("window-folder.png")) return false;

        // Calibrate: the bird's-eye result with the vehicle frame (page 6).
        find<QPushButton>("Btn_fok_2")->click();
        if (!onPage(6, "calibrating")) return false;
        if (!grab("window-result.png")) return false;

        // "Back": the camera views (page 5).
        find<QPushButton>("pbtn_adjust_cancel")->click();
        if (!onPage(5, "going back to the camera views")) return false;
        if (!grab("window-cameras.png")) return false;

        // A double click on the front camera's view opens the corner editor (page 3); the
        // pointer over the first corner of its first marker shows the magnifier.
        const int front = SV_ENUM_CAMERA_FRONT;
        QLabel* view = find<QLabel>("label_sixcal_fr");
        windowdriver::doubleClick(view, QPoint(view->width() / 2, view->height() / 2));
        if (!onPage(3, "opening the corner editor")) return false;
        QLabel* camera = find<QLabel>("label_Camera");
        const QSize picture = camera->pixmap(Qt::ReturnByValue).size();
        if (picture.isEmpty()) return fail("the corner editor shows no picture");
        const std::array<f64, 16> corners = sample.detectorCorners(front);
        const QPoint pictureTopLeft((camera->width() - picture.width()) / 2,
                                    (camera->height() - picture.height()) / 2);
        const QPoint over =
            pictureTopLeft +
            QPoint(static_cast<int>(std::lround(corners[0] * picture.width() / SyntheticRig::kWidth)),
                   static_cast<int>(std::lround(corners[1] * picture.height() / SyntheticRig::kHeight)));
        windowdriver::sendMouse(camera, QEvent::MouseMove, over);
        QLabel* magnifier = MainWindowTestPeer::magnifierLabel(m_window);
        if (magnifier == nullptr || !magnifier->isVisible()) {
            return fail("the magnifier does not show over the marker corner");
        }
        if (!grab("window-corners.png")) return false;
        return !m_failed;
    }

private:
    template <typename T>
    T* find(const char* name) {
        T* child = m_window.findChild<T*>(name);
        if (child == nullptr) {
            std::fprintf(stderr, "make_readme_pictures: the window has no %s\n", name);
            std::exit(1);
        }
        return child;
    }

    bool fail(const QString& what) {
        std::fprintf(stderr, "make_readme_pictures: %s\n", qPrintable(what));
        m_failed = true;
        return false;
    }

    bool onPage(int page, const char* step) {
        QApplication::processEvents();
        const QStringList messages = m_operator.takeMessages();
        if (!messages.isEmpty()) {
            return fail(QString("%1 showed the message \"%2\"").arg(step).arg(messages.join("\", \"")));
        }
        const int shown = find<QStackedWidget>("stackedWidget")->currentIndex();
        if (shown != page) {
            return fail(QString("%1 shows page %2 instead of page %3").arg(step).arg(shown).arg(page));
        }
        return !m_failed;
    }

    bool grab(const char* name) {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QImage image = m_window.grab().toImage();
        if (image.width() > kWindowPictureWidth) {
            image = image.scaledToWidth(kWindowPictureWidth, Qt::SmoothTransformation);
        }
        return save(image, m_outDir + "/" + name);
    }

    QString m_outDir;
    bool m_failed = false;
    MainWindow m_window;
    windowdriver::ModalOperator m_operator;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make_readme_pictures <folder>\n");
        return 2;
    }
    // The window is drawn off screen, on any machine, also one with a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FLAGS_minloglevel = google::GLOG_WARNING;  // the window's and the engine's INFO lines: none
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "make_readme_pictures: cannot make %s\n", argv[1]);
        return 1;
    }

    // The layout: the reference rig as designed, without its mounting and laying errors.
    const svtest::RigOptions sampleOptions;  // tools/make_sample_rig's defaults
    svtest::RigOptions designed = sampleOptions;
    designed.f64MountAngleErrDeg = 0.0;
    designed.f64MountPosErr = 0.0;
    designed.f64MarkerPosErr = 0.0;
    designed.f64MarkerYawErrDeg = 0.0;
    designed.bRender = false;
    if (!save(drawMarkerLayout(SyntheticRig(designed), sampleOptions),
              outDir + "/marker-layout.png")) {
        return 1;
    }

    // The window on the sample rig's images, written as tools/make_sample_rig writes them.
    const SyntheticRig sample(sampleOptions);
    QTemporaryDir temp;
    const QString sampleDir = temp.filePath("sample-rig");
    if (!temp.isValid() || sample.writeImages(sampleDir.toStdString(), "rig", 95) != SV_SUCCESS) {
        std::fprintf(stderr, "make_readme_pictures: cannot write the sample rig's images\n");
        return 1;
    }
    // The engine writes its diagnostic files into the working folder: the temporary one.
    QDir::setCurrent(temp.path());
    WindowPictures pictures(sampleDir, outDir);
    return pictures.run(sample) ? 0 : 1;
}
