// make_assets: draws the application's pictures and writes its 3D vehicle model.
//
//   make_assets <output folder>        (normally src/app/resources)
//
// Writes, under the output folder:
//   ui/    bg.png, icon_point_{up,down,left,right}_select.png, icon_mangnify.png, icon_shrink.png
//   icon/  bus.png, truck.png, car.png, rotate_left.png, rotate_right.png, TagManual.png,
//          combox.ico, tarnwick.ico, BUS.dae
// src/app/resources.qrc maps them to the resource paths the form and the window use
// (":/切图/切图/..." for ui/, ":/icon/..." for icon/).
//
// Everything is drawn from code so that anyone can remake or restyle the pictures; the output
// is committed beside the program. The vehicle pictures are top views with the front at the
// top and a transparent surround, in the sizes the overlay expects. The model is a bus made of
// boxes: Y up, width along x, height along y, length along z, front towards +z, metres.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const QColor kAccent(0, 160, 190);  // the form's accent colour
const QColor kAccentDark(0, 110, 135);

QImage newImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool save(const QImage& image, const QString& path) {
    const QString format = path.endsWith(".ico") ? "ICO" : "PNG";
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, format.toLatin1().constData())) {
        std::fprintf(stderr, "make_assets: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("make_assets: wrote %s (%d x %d)\n", qPrintable(path), image.width(),
                image.height());
    return true;
}

// ---------------------------------------------------------------------------------------
// Form pictures

// Page background: a calm blue-grey with a faint diagonal weave. Style sheets paint it from
// the top-left corner of every widget of a page, so it must look the same from any origin:
// a uniform tone with a short-period pattern hides those seams.
QImage drawBackground() {
    QImage image = newImage(1920, 1080);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(78, 126, 152));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 14), 2));
    const int period = 24;
    for (int x = -image.height(); x < image.width(); x += period) {
        p.drawLine(x, 0, x + image.height(), image.height());
    }
    p.setPen(QPen(QColor(0, 0, 0, 10), 2));
    for (int x = 0; x < image.width() + image.height(); x += period) {
        p.drawLine(x, 0, x - image.height(), image.height());
    }
    return image;
}

// One of the four nudge arrows of the round pads: a chevron-tipped triangle pointing in the
// given direction (0 up, 1 right, 2 down, 3 left), accent coloured with a white rim.
QImage drawArrow(int direction) {
    const int size = 100;
    QImage image = newImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size / 2.0, size / 2.0);
    p.rotate(90.0 * direction);
    QPolygonF tip;
    tip << QPointF(0, -34) << QPointF(30, 14) << QPointF(12, 8) << QPointF(0, 2)
        << QPointF(-12, 8) << QPointF(-30, 14);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QLinearGradient fill(0, -34, 0, 14);
    fill.setColorAt(0, kAccent.lighter(115));
    fill.setColorAt(1, kAccentDark);
    p.setBrush(fill);
    p.drawPolygon(tip);
    return image;
}

// Magnifier icon with "+" (zoom in) or "-" (zoom out), 60 x 60.
QImage drawMagnifier(bool plus) {
    const int size = 60;
    QImage image = newImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kAccentDark, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(38, 38), QPointF(53, 53));
    p.setPen(QPen(kAccent, 5));
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(QPointF(25, 25), 18, 18);
    p.setPen(QPen(kAccentDark, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 25), QPointF(34, 25));
    if (plus) p.drawLine(QPointF(25, 16), QPointF(25, 34));
    return image;
}

// ---------------------------------------------------------------------------------------
// Icons

// Circular arrow for the rotate buttons, white (the buttons are accent coloured), 64 x 64.
// Counter-clockwise for the left button, clockwise for the right one.
QImage drawRotate(bool counterClockwise) {
    const int size = 64;
    QImage image = newImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!counterClockwise) {  // mirror image of the left arrow
        p.translate(size, 0);
        p.scale(-1, 1);
    }
    const QRectF arc(10, 10, 44, 44);
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, 100 * 16, 270 * 16);  // Qt angles: 1/16 degree, counter-clockwise from 3 o'clock
    // Arrow head at the end of the arc (10 degrees), pointing on counter-clockwise. In image
    // coordinates (y down) the point at angle t is (32 + r cos t, 32 - r sin t) and the
    // counter-clockwise tangent is (-sin t, -cos t).
    const double t = 10.0 * M_PI / 180.0;
    const QPointF end(32 + 22 * std::cos(t), 32 - 22 * std::sin(t));
    const QPointF along(-std::sin(t), -std::cos(t));
    const QPointF across(std::cos(t), -std::sin(t));
    QPolygonF head;
    head << end + along * 11 << end - along * 4 + across * 10 << end - along * 4 - across * 10;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(head);
    return image;
}

// Drop-down mark of the combo boxes: a dark chevron, 32 x 32.
QImage drawComboArrow() {
    const int size = 32;
    QImage image = newImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF() << QPointF(7, 12) << QPointF(16, 21) << QPointF(25, 12));
    return image;
}

// Application icon: fisheye lenses around a vehicle on an accent tile, drawn at 256 x 256.
QImage drawAppIcon() {
    const int size = 256;
    QImage image = newImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, size);
    tile.setColorAt(0, kAccent.lighter(120));
    tile.setColorAt(1, kAccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, size - 16, size - 16), 48, 48);
    // Vehicle seen from above.
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(88, 40, 80, 176), 24, 24);
    p.setBrush(kAccentDark);
    p.drawRoundedRect(QRectF(98, 70, 60, 30), 8, 8);
    // Four lenses at the vehicle's sides.
    const QPointF lenses[4] = {QPointF(128, 34), QPointF(128, 222), QPointF(70, 128),
                               QPointF(186, 128)};
    for (const QPointF& c : lenses) {
        QRadialGradient glass(c, 20);
        glass.setColorAt(0, QColor(120, 220, 240));
        glass.setColorAt(1, QColor(10, 40, 60));
        p.setPen(QPen(Qt::white, 5));
        p.setBrush(glass);
        p.drawEllipse(c, 20, 20);
    }
    return image;
}

// Corner guide of the marker editor, 333 x 160: a marker with its corners A (lower left),
// B (lower right), C (upper right), D (upper left), and the legend tying each letter to the
// corner numbers of the first and the second marker a camera sees (1..4 and 5..8).
QImage drawTagManual() {
    QImage image = newImage(333, 160);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(QColor(180, 180, 180), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1, 1, 331, 158), 10, 10);

    // The marker: black border cell ring around a 4 x 4 bit pattern, inside a white margin.
    const QRectF marker(40, 28, 104, 104);
    const double cell = marker.width() / 8.0;  // 1 white + 1 black + 4 data + 1 black + 1 white
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(marker.adjusted(cell, cell, -cell, -cell));
    static const int bits[4][4] = {{1, 0, 1, 1}, {0, 1, 1, 0}, {1, 1, 0, 1}, {0, 0, 1, 0}};
    p.setBrush(Qt::white);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (bits[r][c] != 0) {
                p.drawRect(QRectF(marker.left() + (2 + c) * cell, marker.top() + (2 + r) * cell,
                                  cell, cell));
            }
        }
    }
    p.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(marker);

    // Corner dots and letters, on the black square's corners.
    const QRectF square = marker.adjusted(cell, cell, -cell, -cell);
    struct Corner {
        QPointF at;
        QPointF text;
        const char* name;
    };
    const Corner corners[4] = {
        {square.bottomLeft(), square.bottomLeft() + QPointF(-30, 22), "A"},
        {square.bottomRight(), square.bottomRight() + QPointF(8, 22), "B"},
        {square.topRight(), square.topRight() + QPointF(8, -4), "C"},
        {square.topLeft(), square.topLeft() + QPointF(-30, -4), "D"},
    };
    QFont letterFont("Liberation Sans");
    letterFont.setPixelSize(22);
    letterFont.setBold(true);
    p.setFont(letterFont);
    for (const Corner& corner : corners) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(220, 40, 40));
        p.drawEllipse(corner.at, 6, 6);
        p.setPen(QColor(200, 30, 30));
        p.drawText(corner.text, corner.name);
    }

    // Legend: letter, then the corner numbers on the first / second marker.
    QFont legendFont("Liberation Sans");
    legendFont.setPixelSize(24);
    legendFont.setBold(true);
    p.setFont(legendFont);
    const char* const legend[4][2] = {{"A", "1/5"}, {"B", "2/6"}, {"C", "3/7"}, {"D", "4/8"}};
    for (int i = 0; i < 4; ++i) {
        const double y = 42 + i * 32;
        p.setPen(QColor(200, 30, 30));
        p.drawText(QPointF(205, y), legend[i][0]);
        p.setPen(QColor(40, 40, 40));
        p.drawText(QPointF(240, y), legend[i][1]);
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// Vehicles seen from above, front at the top

void drawWheels(QPainter& p, const QRectF& body, double frontAxle, double rearAxle, double w,
                double h) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    for (double axle : {frontAxle, rearAxle}) {
        p.drawRoundedRect(QRectF(body.left() - w * 0.35, axle - h / 2, w, h), 4, 4);
        p.drawRoundedRect(QRectF(body.right() - w * 0.65, axle - h / 2, w, h), 4, 4);
    }
}

void drawMirrors(QPainter& p, const QRectF& body, double y, double reach) {
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(QRectF(body.left() - reach, y, reach + 4, 14), 4, 4);
    p.drawRoundedRect(QRectF(body.right() - 4, y, reach + 4, 14), 4, 4);
}

QImage drawBus() {
    QImage image = newImage(313, 997);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(16, 4, 281, 989);
    drawWheels(p, body, 190, 800, 34, 110);
    drawMirrors(p, body, 40, 16);
    // Roof, with a soft shade towards the sides.
    QLinearGradient roof(body.left(), 0, body.right(), 0);
    roof.setColorAt(0, QColor(225, 185, 40));
    roof.setColorAt(0.5, QColor(250, 212, 70));
    roof.setColorAt(1, QColor(225, 185, 40));
    p.setPen(QPen(QColor(120, 95, 20), 3));
    p.setBrush(roof);
    p.drawRoundedRect(body, 28, 28);
    // Windscreen at the front, rear window at the back.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 55, 80));
    p.drawRoundedRect(QRectF(body.left() + 14, body.top() + 10, body.width() - 28, 62), 18, 18);
    p.drawRoundedRect(QRectF(body.left() + 30, body.bottom() - 34, body.width() - 60, 22), 8, 8);
    // Side windows seen at the roof edge.
    p.setBrush(QColor(45, 75, 105));
    for (double y = 110; y < 900; y += 78) {
        p.drawRect(QRectF(body.left() + 3, y, 10, 64));
        p.drawRect(QRectF(body.right() - 13, y, 10, 64));
    }
    // Air-conditioning unit and roof hatches.
    p.setPen(QPen(QColor(150, 150, 150), 2));
    p.setBrush(QColor(215, 215, 215));
    p.drawRoundedRect(QRectF(body.left() + 50, 360, body.width() - 100, 190), 14, 14);
    p.setBrush(QColor(190, 190, 190));
    p.drawRect(QRectF(body.center().x() - 40, 170, 80, 70));
    p.drawRect(QRectF(body.center().x() - 40, 700, 80, 70));
    // Direction stripe.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 60, 40));
    p.drawRect(QRectF(body.center().x() - 6, 260, 12, 80));
    p.drawRect(QRectF(body.center().x() - 6, 580, 12, 100));
    return image;
}

QImage drawTruck() {
    QImage image = newImage(256, 1215);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF cab(20, 4, 216, 250);
    const QRectF box(14, 270, 228, 941);
    drawWheels(p, box, 150, 1060, 30, 100);
    drawWheels(p, box, 940, 940, 30, 100);
    drawMirrors(p, cab, 52, 18);
    // Cab.
    QLinearGradient paint(cab.left(), 0, cab.right(), 0);
    paint.setColorAt(0, QColor(170, 30, 30));
    paint.setColorAt(0.5, QColor(215, 50, 45));
    paint.setColorAt(1, QColor(170, 30, 30));
    p.setPen(QPen(QColor(90, 15, 15), 3));
    p.setBrush(paint);
    p.drawRoundedRect(cab, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 55, 80));
    p.drawRoundedRect(QRectF(cab.left() + 14, cab.top() + 12, cab.width() - 28, 56), 16, 16);
    p.setBrush(QColor(150, 25, 25));
    p.drawRoundedRect(QRectF(cab.left() + 40, 110, cab.width() - 80, 110), 10, 10);
    // Coupling between cab and box.
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(100, 250, 56, 24));
    // Cargo box with roof ribs.
    p.setPen(QPen(QColor(110, 110, 110), 3));
    p.setBrush(QColor(205, 208, 212));
    p.drawRoundedRect(box, 8, 8);
    p.setPen(QPen(QColor(170, 172, 176), 3));
    for (double y = box.top() + 60; y < box.bottom() - 20; y += 60) {
        p.drawLine(QPointF(box.left() + 6, y), QPointF(box.right() - 6, y));
    }
    return image;
}

QImage drawCar() {
    QImage image = newImage(231, 586);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(14, 4, 203, 578);
    drawWheels(p, body, 120, 470, 26, 80);
    drawMirrors(p, body, 170, 14);
    // Body: tapered front and rear.
    QPainterPath outline;
    outline.addRoundedRect(body, 70, 60);
    QLinearGradient paint(body.left(), 0, body.right(), 0);
    paint.setColorAt(0, QColor(40, 80, 150));
    paint.setColorAt(0.5, QColor(70, 120, 200));
    paint.setColorAt(1, QColor(40, 80, 150));
    p.setPen(QPen(QColor(20, 40, 80), 3));
    p.setBrush(paint);
    p.drawPath(outline);
    // Bonnet lines, windscreen, roof, rear window.
    p.setPen(QPen(QColor(30, 60, 120), 2));
    p.drawLine(QPointF(70, 30), QPointF(60, 150));
    p.drawLine(QPointF(161, 30), QPointF(171, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 40, 60));
    QPolygonF windscreen;
    windscreen << QPointF(40, 225) << QPointF(191, 225) << QPointF(175, 170) << QPointF(56, 170);
    p.drawPolygon(windscreen);
    QPolygonF rear;
    rear << QPointF(48, 440) << QPointF(183, 440) << QPointF(170, 490) << QPointF(61, 490);
    p.drawPolygon(rear);
    p.setBrush(QColor(55, 100, 175));
    p.drawRoundedRect(QRectF(44, 232, 143, 200), 16, 16);
    // Headlights at the front.
    p.setBrush(QColor(255, 250, 200));
    p.drawEllipse(QRectF(34, 22, 34, 16));
    p.drawEllipse(QRectF(163, 22, 34, 16));
    return image;
}

// ---------------------------------------------------------------------------------------
// COLLADA bus model

struct Material {
    const char* id;
    const char* shading;  // "phong", or another COLLADA common profile ("constant")
    double diffuse[3];
    double specular[3];
    double shininess;
};

struct Box {
    const char* id;        // geometry id stem
    const char* material;  // Material::id
    double size[3];        // extent along x, y, z
};

struct Placement {
    const char* node;
    const char* geometry;  // Box::id
    double at[3];          // translation of the box centre
};

QString num(double v) {
    if (v == 0.0) return "0";  // also turns -0 into 0
    return QString::number(v, 'g', 7);
}

// One box as 24 vertices (4 per face, each face with its own outward normal) and 12
// counter-clockwise triangles seen from outside.
void writeBoxGeometry(QTextStream& out, const Box& box) {
    const double hx = box.size[0] / 2, hy = box.size[1] / 2, hz = box.size[2] / 2;
    struct Face {
        double n[3];
        double v[4][3];
    };
    const Face faces[6] = {
        {{1, 0, 0}, {{hx, -hy, hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {hx, hy, hz}}},
        {{-1, 0, 0}, {{-hx, -hy, -hz}, {-hx, -hy, hz}, {-hx, hy, hz}, {-hx, hy, -hz}}},
        {{0, 1, 0}, {{-hx, hy, hz}, {hx, hy, hz}, {hx, hy, -hz}, {-hx, hy, -hz}}},
        {{0, -1, 0}, {{-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, -hy, hz}, {-hx, -hy, hz}}},
        {{0, 0, 1}, {{-hx, -hy, hz}, {hx, -hy, hz}, {hx, hy, hz}, {-hx, hy, hz}}},
        {{0, 0, -1}, {{hx, -hy, -hz}, {-hx, -hy, -hz}, {-hx, hy, -hz}, {hx, hy, -hz}}},
    };
    const QString id = QString(box.id) + "-mesh";
    QStringList positions, normals, indices;
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
            for (int a = 0; a < 3; ++a) {
                positions << num(faces[f].v[k][a]);
                normals << num(faces[f].n[a]);
            }
        }
        const int b = f * 4;
        indices << QString::number(b) << QString::number(b + 1) << QString::number(b + 2)
                << QString::number(b) << QString::number(b + 2) << QString::number(b + 3);
    }
    out << "    <geometry id=\"" << id << "\" name=\"" << box.id << "\">\n"
        << "      <mesh>\n";
    const char* const semantics[2] = {"positions", "normals"};
    const QStringList* arrays[2] = {&positions, &normals};
    for (int s = 0; s < 2; ++s) {
        out << "        <source id=\"" << id << "-" << semantics[s] << "\">\n"
            << "          <float_array id=\"" << id << "-" << semantics[s] << "-array\" count=\""
            << arrays[s]->size() << "\">" << arrays[s]->join(' ') << "</float_array>\n"
            << "          <technique_common>\n"
            << "            <accessor source=\"#" << id << "-" << semantics[s]
            << "-array\" count=\"24\" stride=\"3\">\n"
            << "              <param name=\"X\" type=\"float\"/>\n"
            << "              <param name=\"Y\" type=\"float\"/>\n"
            << "              <param name=\"Z\" type=\"float\"/>\n"
            << "            </accessor>\n"
            << "          </technique_common>\n"
            << "        </source>\n";
    }
    out << "        <vertices id=\"" << id << "-vertices\">\n"
        << "          <input semantic=\"POSITION\" source=\"#" << id << "-positions\"/>\n"
        << "          <input semantic=\"NORMAL\" source=\"#" << id << "-normals\"/>\n"
        << "        </vertices>\n"
        << "        <triangles material=\"" << box.material << "-material\" count=\"12\">\n"
        << "          <input semantic=\"VERTEX\" source=\"#" << id
        << "-vertices\" offset=\"0\"/>\n"
        << "          <p>" << indices.join(' ') << "</p>\n"
        << "        </triangles>\n"
        << "      </mesh>\n"
        << "    </geometry>\n";
}

QString color(const double c[3]) {
    return num(c[0]) + " " + num(c[1]) + " " + num(c[2]) + " 1";
}

QByteArray makeBusModel() {
    // Bus of 12 m length, 2.5 m width, 3.2 m height; wheels reach the ground at y = 0.
    const Material materials[] = {
        {"paint", "phong", {0.95, 0.78, 0.15}, {0.5, 0.5, 0.5}, 40},
        {"glass", "phong", {0.10, 0.18, 0.28}, {0.9, 0.9, 0.9}, 80},
        {"roof", "phong", {0.82, 0.82, 0.84}, {0.3, 0.3, 0.3}, 20},
        {"rubber", "phong", {0.06, 0.06, 0.06}, {0.1, 0.1, 0.1}, 0},
        {"trim", "phong", {0.25, 0.25, 0.27}, {0.4, 0.4, 0.4}, 30},
        // Self-lit lamps: a constant (unlit) material, which the 3D view draws with its own
        // default material.
        {"lamp", "constant", {1.0, 0.95, 0.7}, {0, 0, 0}, 0},
    };
    const Box boxes[] = {
        {"body", "paint", {2.5, 2.6, 12.0}},
        {"windows", "glass", {2.54, 1.0, 11.2}},
        {"windscreen", "glass", {2.3, 1.3, 0.06}},
        {"roofunit", "roof", {1.6, 0.3, 2.6}},
        {"bumper", "trim", {2.52, 0.35, 0.25}},
        {"wheel", "rubber", {0.32, 1.0, 1.0}},
        {"lamp", "lamp", {0.45, 0.2, 0.06}},
    };
    const Placement placements[] = {
        {"Body", "body", {0, 1.9, 0}},
        {"Windows", "windows", {0, 2.45, -0.2}},
        {"Windscreen", "windscreen", {0, 2.3, 6.02}},
        {"RoofUnit", "roofunit", {0, 3.35, -0.5}},
        {"FrontBumper", "bumper", {0, 0.75, 6.1}},
        {"RearBumper", "bumper", {0, 0.75, -6.1}},
        {"WheelFrontLeft", "wheel", {-1.12, 0.5, 3.9}},
        {"WheelFrontRight", "wheel", {1.12, 0.5, 3.9}},
        {"WheelRearLeft", "wheel", {-1.12, 0.5, -3.6}},
        {"WheelRearRight", "wheel", {1.12, 0.5, -3.6}},
        {"LampLeft", "lamp", {-0.9, 1.1, 6.03}},
        {"LampRight", "lamp", {0.9, 1.1, 6.03}},
    };

    QByteArray bytes;
    QTextStream out(&bytes, QIODevice::WriteOnly);
    out.setCodec("UTF-8");
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        << "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
        << "  <asset>\n"
        << "    <contributor>\n"
        << "      <authoring_tool>tarnwick make_assets</authoring_tool>\n"
        << "    </contributor>\n"
        << "    <created>2024-01-01T00:00:00</created>\n"
        << "    <modified>2024-01-01T00:00:00</modified>\n"
        << "    <unit name=\"meter\" meter=\"1\"/>\n"
        << "    <up_axis>Y_UP</up_axis>\n"
        << "  </asset>\n";

    out << "  <library_effects>\n";
    for (const Material& m : materials) {
        out << "    <effect id=\"" << m.id << "-effect\">\n"
            << "      <profile_COMMON>\n"
            << "        <technique sid=\"common\">\n"
            << "          <" << m.shading << ">\n";
        if (QString(m.shading) == "constant") {
            out << "            <emission><color sid=\"emission\">" << color(m.diffuse)
                << "</color></emission>\n";
        } else {
            const double ambient[3] = {1, 1, 1};
            out << "            <emission><color sid=\"emission\">0 0 0 1</color></emission>\n"
                << "            <ambient><color sid=\"ambient\">" << color(ambient)
                << "</color></ambient>\n"
                << "            <diffuse><color sid=\"diffuse\">" << color(m.diffuse)
                << "</color></diffuse>\n"
                << "            <specular><color sid=\"specular\">" << color(m.specular)
                << "</color></specular>\n"
                << "            <shininess><float sid=\"shininess\">" << num(m.shininess)
                << "</float></shininess>\n";
        }
        out << "          </" << m.shading << ">\n"
            << "        </technique>\n"
            << "      </profile_COMMON>\n"
            << "    </effect>\n";
    }
    out << "  </library_effects>\n"
        << "  <library_materials>\n";
    for (const Material& m : materials) {
        out << "    <material id=\"" << m.id << "-material\" name=\"" << m.id << "\">\n"
            << "      <instance_effect url=\"#" << m.id << "-effect\"/>\n"
            << "    </material>\n";
    }
    out << "  </library_materials>\n"
        << "  <library_geometries>\n";
    for (const Box& b : boxes) writeBoxGeometry(out, b);
    out << "  </library_geometries>\n"
        << "  <library_visual_scenes>\n"
        << "    <visual_scene id=\"Scene\" name=\"Scene\">\n"
        << "      <node id=\"Bus\" name=\"Bus\" type=\"NODE\">\n"
        << "        <matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n";
    for (const Placement& pl : placements) {
        const char* material = nullptr;
        for (const Box& b : boxes) {
            if (QString(b.id) == pl.geometry) material = b.material;
        }
        out << "        <node id=\"" << pl.node << "\" name=\"" << pl.node
            << "\" type=\"NODE\">\n"
            << "          <matrix sid=\"transform\">1 0 0 " << num(pl.at[0]) << " 0 1 0 "
            << num(pl.at[1]) << " 0 0 1 " << num(pl.at[2]) << " 0 0 0 1</matrix>\n"
            << "          <instance_geometry url=\"#" << pl.geometry << "-mesh\" name=\""
            << pl.node << "\">\n"
            << "            <bind_material>\n"
            << "              <technique_common>\n"
            << "                <instance_material symbol=\"" << material
            << "-material\" target=\"#" << material << "-material\"/>\n"
            << "              </technique_common>\n"
            << "            </bind_material>\n"
            << "          </instance_geometry>\n"
            << "        </node>\n";
    }
    out << "      </node>\n"
        << "    </visual_scene>\n"
        << "  </library_visual_scenes>\n"
        << "  <scene>\n"
        << "    <instance_visual_scene url=\"#Scene\"/>\n"
        << "  </scene>\n"
        << "</COLLADA>\n";
    out.flush();
    return bytes;
}

bool writeBytes(const QByteArray& bytes, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_assets: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("make_assets: wrote %s (%d bytes)\n", qPrintable(path), int(bytes.size()));
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Text needs a font database, hence a GUI application; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets <output folder, e.g. src/app/resources>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    if (!root.mkpath("ui") || !root.mkpath("icon")) {
        std::fprintf(stderr, "make_assets: cannot create folders under %s\n", argv[1]);
        return 1;
    }
    const QString ui = root.filePath("ui") + "/";
    const QString icon = root.filePath("icon") + "/";
    bool ok = true;
    ok &= save(drawBackground(), ui + "bg.png");
    ok &= save(drawArrow(0), ui + "icon_point_up_select.png");
    ok &= save(drawArrow(1), ui + "icon_point_right_select.png");
    ok &= save(drawArrow(2), ui + "icon_point_down_select.png");
    ok &= save(drawArrow(3), ui + "icon_point_left_select.png");
    ok &= save(drawMagnifier(true), ui + "icon_mangnify.png");
    ok &= save(drawMagnifier(false), ui + "icon_shrink.png");
    ok &= save(drawBus(), icon + "bus.png");
    ok &= save(drawTruck(), icon + "truck.png");
    ok &= save(drawCar(), icon + "car.png");
    ok &= save(drawRotate(true), icon + "rotate_left.png");
    ok &= save(drawRotate(false), icon + "rotate_right.png");
    ok &= save(drawTagManual(), icon + "TagManual.png");
    ok &= save(drawComboArrow(), icon + "combox.ico");
    // Drawn large and scaled down: the edges come out smoother than drawn at 64 x 64.
    ok &= save(drawAppIcon().scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
               icon + "tarnwick.ico");
    ok &= writeBytes(makeBusModel(), icon + "BUS.dae");
    return ok ? 0 : 1;
}
