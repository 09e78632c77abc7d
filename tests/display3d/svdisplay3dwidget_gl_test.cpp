// The 3D display widget on an X display (Xvfb, Mesa llvmpipe): the sample rig calibrated by
// the engine and exported, then shown by the widget (pixels of the surface and the vehicle,
// the four views), saved view images, mouse, wheel and key input, the flat functions, and
// the cases without four pictures or without a vehicle model.
//
// Frame grabs are RGB. "Vehicle colour" is the lit orange of the test model's default
// material: red well above green, little blue; the rig's ground is grey and its sky pale.
#include "svdisplay3dwidget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "gl_fixture.h"
#include "surroundsurface.h"
#include "svcalibrator.h"
#include "synthetic_rig.h"

namespace fs = std::filesystem;

namespace {

const int kWidgetWidth = 800;
const int kWidgetHeight = 600;

// ---- fixtures ------------------------------------------------------------------------

// The sample rig calibrated through the flat calibrator functions and exported as the main
// window exports, once per process. The calibrator stays alive: the widget takes its
// pictures from it.
struct RigExport {
    std::unique_ptr<svtest::SyntheticRig> rig;
    fs::path dir;
    std::string paramFile;
    s32 start = -1;
    s32 save = -1;

    RigExport() {
        rig.reset(new svtest::SyntheticRig());
        dir = fs::temp_directory_path() / ("display3d_gl_" + std::to_string(::getpid()));
        fs::create_directories(dir / "export");
        if (rig->writeImages(dir.string(), "rig", 95) != 0) return;
        CameraFileMap files;
        for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
            files[cam] = (dir / (std::string("rig") + svtest::RigImageSuffix(cam))).string();
        }
        const s32 version = 3;
        start = SV_CalibrateStart(&files, &version, 0, 0);
        if (start != 0) return;
        paramFile = (dir / "export" / "caliresult.xml").string();
        const std::string folder = (dir / "export").string();
        save = SV_CalibrateSaveResult(&paramFile, &folder);
    }
    ~RigExport() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

RigExport& rigExport() {
    static RigExport e;
    return e;
}

// A calibrator that holds solid-colour source images of the given cameras (the run stops
// at the missing markers; the pictures stay). Returns the run's code.
s32 holdSolidPictures(const std::map<s32, cv::Vec3b>& colours, s32 calimethod) {
    std::vector<cv::Mat> pixels;
    CameraImageMap images;
    for (const auto& entry : colours) {
        pixels.emplace_back(1080, 1920, CV_8UC3, cv::Scalar(entry.second[0], entry.second[1],
                                                            entry.second[2]));
        SV_CALI_IMAGE_S record = {};
        record.pu8Data = pixels.back().data;
        record.s32Channel = 3;
        record.s32Width = 1920;
        record.s32Height = 1080;
        images[entry.first] = record;
    }
    const s32 version = 3;
    return SV_CalibrateInit(&images, &calimethod, &version, 0, 0);
}

// A shown widget (top level, or inside parent) with its scene built.
std::unique_ptr<SV_Display3D_Widget> showWidget(QWidget* parent = nullptr) {
    gltest::app();
    std::unique_ptr<SV_Display3D_Widget> w(new SV_Display3D_Widget(parent));
    w->resize(kWidgetWidth, kWidgetHeight);
    w->show();
    EXPECT_TRUE(gltest::waitFor([&]() { return w->getMainView() != nullptr; }));
    return w;
}

// Frames until the controller's swing has ended; returns the last frame.
cv::Mat settle(SV_Display3D_Widget* w) {
    cv::Mat frame;
    for (int i = 0; i < 40; i++) {
        frame = gltest::grab(w);
        if (i > 1 && w->getController()->getAnimating() == 0) break;
    }
    return frame;
}

bool isVehicleColour(const cv::Vec3b& p) { return p[0] > 150 && p[0] > p[1] + 25 && p[2] < 110; }

cv::Mat vehicleMask(const cv::Mat& rgb) {
    cv::Mat mask(rgb.size(), CV_8U, cv::Scalar(0));
    for (int y = 0; y < rgb.rows; y++) {
        for (int x = 0; x < rgb.cols; x++) {
            if (isVehicleColour(rgb.at<cv::Vec3b>(y, x))) mask.at<u8>(y, x) = 255;
        }
    }
    return mask;
}

// Projection times view of the widget's current frame (mode 1), as the scene builds it.
QMatrix4x4 projView(SV_Display3D_Widget* w, s32 view) {
    const ProjectionParams p = w->getController()->projection(1);
    QMatrix4x4 m;
    m.perspective(p.fovy, p.aspect, p.zNear, p.zFar);
    return m * w->getController()->viewMatrix(1, view);
}

// Widget pixel of a display-frame point; false behind the eye.
bool toScreen(const QMatrix4x4& pv, const QVector3D& p, cv::Point2d* out) {
    const QVector4D c = pv * QVector4D(p, 1.0f);
    if (c.w() <= 1e-6f) return false;
    out->x = (c.x() / c.w() + 1.0) * 0.5 * kWidgetWidth;
    out->y = (1.0 - c.y() / c.w()) * 0.5 * kWidgetHeight;
    return true;
}

// The eight corners of the vehicle model's box in the display frame, through the model's
// node tree as the renderer draws it.
std::vector<QVector3D> vehicleCorners(SV_Display3D_Widget* w) {
    std::vector<QVector3D> corners;
    const QSharedPointer<ModelNode> root = w->getMainView()->getVehicle()->getRootNode();
    std::vector<std::pair<const ModelNode*, QMatrix4x4>> stack{{root.data(), QMatrix4x4()}};
    while (!stack.empty()) {
        const ModelNode* n = stack.back().first;
        const QMatrix4x4 m = stack.back().second * n->transformation;
        stack.pop_back();
        if (!n->meshes.isEmpty()) {
            for (float x : {-1.25f, 1.25f})
                for (float y : {0.0f, 3.2f})
                    for (float z : {-6.0f, 6.0f}) corners.push_back(m.map(QVector3D(x, y, z)));
        }
        for (const ModelNode& c : n->nodes) stack.push_back({&c, m});
    }
    return corners;
}

// ---- the flat functions and the widget's life ------------------------------------------

TEST(Display3DFlatFunctions, MinusOneWithoutAWidget) {
    gltest::app();
    ASSERT_EQ(g_pDisplay3DWidget, nullptr);
    const std::string dir = fs::temp_directory_path().string();
    EXPECT_EQ(SV_Display3D_SetView(2), -1);
    EXPECT_EQ(SV_Display3D_SaveViews(&dir), -1);
    EXPECT_EQ(SV_Display3D_SetCalibrationFile(nullptr), -1);

    // Inside a container as the main window hosts it; deleted as at the end of a calibration.
    QOpenGLWidget container;
    container.resize(640, 480);
    SV_Display3D_Widget* w = new SV_Display3D_Widget(&container);
    w->setFocusPolicy(Qt::ClickFocus);
    w->resize(container.size());
    container.show();
    ASSERT_TRUE(gltest::waitFor([&]() { return w->getMainView() != nullptr; }));
    EXPECT_EQ(g_pDisplay3DWidget, w);
    EXPECT_EQ(SV_Display3D_SetView(2), 0);
    EXPECT_EQ(w->getCurrentView(), 2);
    gltest::grab(w);
    // The next repaint steps the controller to the front view.
    EXPECT_EQ(w->getController()->getCurrentView(), 2);
    EXPECT_EQ(w->getController()->getCurrentSlot(), 2);
    delete w;
    EXPECT_EQ(g_pDisplay3DWidget, nullptr);
    EXPECT_EQ(SV_Display3D_SetView(1), -1);
    EXPECT_EQ(SV_Display3D_SaveViews(&dir), -1);
}

// ---- the rig ---------------------------------------------------------------------------

TEST(Display3DRig, SurfaceVehicleAndTheFourViews) {
    RigExport& e = rigExport();
    ASSERT_EQ(e.start, 0);
    ASSERT_EQ(e.save, 0);
    // The widget reads the parameter file of the last export and the calibrator's pictures.
    ASSERT_EQ(SV_Display3D_SetCalibrationFile(&e.paramFile), 0);
    auto w = showWidget();
    ASSERT_EQ(w->reloadCalibration(), 0);
    ASSERT_EQ(w->getPictureCount(), 4u);
    ASSERT_EQ(w->getCameraRecords().size(), 4u);
    const s32* size = w->getMainView()->getVehicleSize();

    // The pictures as the widget holds them (R, G, B), blurred like the minified textures.
    std::vector<cv::Mat> pictures;
    for (s32 cam = 0; cam < 4; cam++) {
        SV_CALI_IMAGE_S r = {};
        ASSERT_EQ(SV_CalibrateGetSourceImage(&cam, &r), 0);
        cv::Mat blurred;
        cv::GaussianBlur(cv::Mat(r.s32Height, r.s32Width, CV_8UC3, r.pu8Data), blurred,
                         cv::Size(0, 0), 2.0);
        pictures.push_back(blurred);
    }
    std::vector<SurroundSurface::Mesh> bowl, flat;
    std::vector<s32> bowlCounts, flatCounts;
    SurroundSurface::generate(w->getCameraRecords(), size, SurroundSurface::defaultParams(), &bowl,
                              &bowlCounts, &flat, &flatCounts);
    ASSERT_EQ(bowl.size(), 4u);

    std::vector<cv::Mat> frames;
    for (s32 view = 0; view < 4; view++) {
        SCOPED_TRACE("view " + std::to_string(view));
        ASSERT_EQ(SV_Display3D_SetView(view), 0);
        const cv::Mat frame = settle(w.get());
        frames.push_back(frame);
        const QMatrix4x4 pv = projView(w.get(), view);
        const cv::Mat vehicle = vehicleMask(frame);

        // The vehicle: its silhouette is where the box's corners project (the preset's pose),
        // and its middle shows the vehicle colour.
        std::vector<cv::Point> projected;
        for (const QVector3D& c : vehicleCorners(w.get())) {
            cv::Point2d p;
            ASSERT_TRUE(toScreen(pv, c, &p));
            projected.emplace_back(cvRound(p.x), cvRound(p.y));
        }
        ASSERT_EQ(projected.size(), 8u);
        std::vector<cv::Point> hull;
        cv::convexHull(projected, hull);
        cv::Mat expected(frame.size(), CV_8U, cv::Scalar(0));
        cv::fillConvexPoly(expected, hull, cv::Scalar(255));
        const double overlap = cv::countNonZero(expected & vehicle);
        const double both = cv::countNonZero(expected | vehicle);
        EXPECT_GT(overlap / both, 0.9) << "vehicle silhouette away from the preset's pose";
        cv::Point2d middle;
        ASSERT_TRUE(toScreen(pv, QVector3D(0, 0, 0), &middle));
        if (view != 3) {  // the back preset looks past the vehicle at the ground behind it
            EXPECT_NEAR(middle.x, kWidgetWidth / 2.0, 60.0);
            EXPECT_TRUE(isVehicleColour(frame.at<cv::Vec3b>(kWidgetHeight / 2, kWidgetWidth / 2)));
        }

        // Around the vehicle: every surface vertex on screen shows its camera's picture.
        cv::Mat nearVehicle;
        cv::dilate(vehicle, nearVehicle, cv::Mat(), cv::Point(-1, -1), 4);
        std::vector<double> diffs;
        cv::Mat covered(frame.size(), CV_8U, cv::Scalar(0));
        for (s32 cam = 0; cam < 4; cam++) {
            const SurroundSurface::Mesh& mesh = bowl[cam];
            for (size_t t = 0; t + 2 < mesh.size(); t += 3) {
                std::vector<cv::Point> tri;
                for (size_t k = 0; k < 3; k++) {
                    const SurfaceVertex& v = mesh[t + k];
                    cv::Point2d p;
                    if (!toScreen(pv, QVector3D(v.x, v.y, v.z), &p)) break;
                    tri.emplace_back(cvRound(p.x), cvRound(p.y));
                    if (k == 0 && (t / 3) % 7 == 0 && v.w == 1.0f && p.x >= 2 && p.y >= 2 &&
                        p.x < kWidgetWidth - 2 && p.y < kWidgetHeight - 2 &&
                        nearVehicle.at<u8>(cvRound(p.y), cvRound(p.x)) == 0) {
                        const cv::Vec3b drawn = frame.at<cv::Vec3b>(cvRound(p.y), cvRound(p.x));
                        cv::Mat patch;
                        cv::getRectSubPix(pictures[cam], cv::Size(1, 1),
                                          cv::Point2f(v.u * 1920.0f, v.v * 1080.0f), patch);
                        const cv::Vec3b source = patch.at<cv::Vec3b>(0, 0);
                        double d = 0;
                        for (int c = 0; c < 3; c++) d = std::max(d, std::abs(double(drawn[c]) - source[c]));
                        diffs.push_back(d);
                    }
                }
                if (tri.size() == 3) cv::fillConvexPoly(covered, tri, cv::Scalar(255));
            }
        }
        ASSERT_GT(diffs.size(), 200u);
        std::sort(diffs.begin(), diffs.end());
        EXPECT_LT(diffs[diffs.size() / 2], 20.0) << "rendered colours differ from the pictures";
        EXPECT_LT(diffs[diffs.size() * 9 / 10], 45.0);

        // Black nowhere a camera sees: inside the surface's screen area (away from its edges
        // and from the vehicle) no pixel keeps the background.
        cv::erode(covered, covered, cv::Mat(), cv::Point(-1, -1), 3);
        covered.setTo(0, nearVehicle);
        cv::Mat black;
        cv::inRange(frame, cv::Scalar(0, 0, 0), cv::Scalar(3, 3, 3), black);
        const double coveredPixels = cv::countNonZero(covered);
        ASSERT_GT(coveredPixels, 0.3 * kWidgetWidth * kWidgetHeight);
        EXPECT_LT(cv::countNonZero(black & covered) / coveredPixels, 0.002);
    }
    // The four views differ from each other.
    for (size_t a = 0; a < frames.size(); a++) {
        for (size_t b = a + 1; b < frames.size(); b++) {
            cv::Mat d;
            cv::absdiff(frames[a], frames[b], d);
            EXPECT_GT(cv::mean(d)[0] + cv::mean(d)[1] + cv::mean(d)[2], 15.0)
                << "views " << a << " and " << b;
        }
    }
    // Left and right turn the vehicle's front (display -x) to opposite sides of the screen.
    cv::Point2d frontLeft, frontRight, backLeft, backRight;
    SV_Display3D_SetView(0);
    settle(w.get());
    ASSERT_TRUE(toScreen(projView(w.get(), 0), QVector3D(-1, 0, 0), &frontLeft));
    ASSERT_TRUE(toScreen(projView(w.get(), 0), QVector3D(1, 0, 0), &backLeft));
    SV_Display3D_SetView(1);
    settle(w.get());
    ASSERT_TRUE(toScreen(projView(w.get(), 1), QVector3D(-1, 0, 0), &frontRight));
    ASSERT_TRUE(toScreen(projView(w.get(), 1), QVector3D(1, 0, 0), &backRight));
    EXPECT_LT((frontLeft.x - backLeft.x) * (frontRight.x - backRight.x), 0.0);
}

TEST(Display3DPictures, SidesShowTheirOwnCameras) {
    // Solid pictures: left red, right green, front blue, back yellow.
    const std::map<s32, cv::Vec3b> colours = {
        {0, {255, 0, 0}}, {1, {0, 255, 0}}, {2, {0, 0, 255}}, {3, {255, 255, 0}},
        {4, {9, 9, 9}},   {5, {9, 9, 9}}};
    EXPECT_NE(holdSolidPictures(colours, 3), 0);  // no markers: the run fails, pictures stay
    auto w = showWidget();
    // The built-in camera records with the bus size.
    const s32 bus[2] = {100, 300};
    ASSERT_EQ(w->setCalibration({bus, nullptr}), 0);
    ASSERT_EQ(w->getPictureCount(), 4u);
    // Display frame: front along -x, right side along +y; ax = 1/3, ay = 1.
    struct Probe {
        const char* where;
        QVector3D point;
        cv::Vec3b colour;
        int seen;
    };
    Probe probes[] = {
        {"left", {0.0f, -0.9f, 0.0f}, {255, 0, 0}, 0},
        {"right", {0.0f, 0.9f, 0.0f}, {0, 255, 0}, 0},
        {"front", {-1.5f, 0.45f, 0.0f}, {0, 0, 255}, 0},
        {"back", {1.4f, 0.0f, 0.0f}, {255, 255, 0}, 0},
    };
    // Each probe in every view where it is on screen and not hidden by the vehicle.
    for (s32 view = 0; view < 4; view++) {
        SV_Display3D_SetView(view);
        const cv::Mat frame = settle(w.get());
        const QMatrix4x4 pv = projView(w.get(), view);
        for (Probe& p : probes) {
            SCOPED_TRACE(std::string(p.where) + " in view " + std::to_string(view));
            cv::Point2d s;
            if (!toScreen(pv, p.point, &s) || s.x < 0 || s.y < 0 || s.x >= kWidgetWidth ||
                s.y >= kWidgetHeight) {
                continue;
            }
            const cv::Vec3b drawn = frame.at<cv::Vec3b>(cvRound(s.y), cvRound(s.x));
            if (isVehicleColour(drawn) && p.colour != cv::Vec3b(255, 0, 0)) continue;
            if (isVehicleColour(drawn) && p.colour == cv::Vec3b(255, 0, 0) &&
                drawn[1] > 60) {
                continue;  // the orange vehicle, not the red picture
            }
            for (int c = 0; c < 3; c++) EXPECT_NEAR(drawn[c], p.colour[c], 8) << "channel " << c;
            p.seen++;
        }
    }
    for (const Probe& p : probes) EXPECT_GT(p.seen, 0) << p.where << " never in sight";
}

TEST(Display3DPictures, FewerThanFourPicturesDrawNoSurface) {
    // The calibrator holds no front picture.
    const std::map<s32, cv::Vec3b> colours = {{0, {200, 200, 200}}, {1, {200, 200, 200}},
                                              {3, {200, 200, 200}}};
    holdSolidPictures(colours, 2);
    auto w = showWidget();
    const s32 bus[2] = {100, 300};
    ASSERT_EQ(w->setCalibration({bus, nullptr}), 0);
    EXPECT_EQ(w->getPictureCount(), 0u);
    SV_Display3D_SetView(2);
    // Only the vehicle on black.
    const auto expectVehicleAlone = [](const cv::Mat& frame) {
        cv::Mat grey;
        cv::inRange(frame, cv::Scalar(150, 150, 150), cv::Scalar(255, 255, 255), grey);
        EXPECT_EQ(cv::countNonZero(grey), 0);
        EXPECT_TRUE(isVehicleColour(frame.at<cv::Vec3b>(kWidgetHeight / 2, kWidgetWidth / 2)));
    };
    expectVehicleAlone(settle(w.get()));
    SV_CalibrateDeinit();
    // Without a calibrator at all: the same.
    ASSERT_EQ(w->setCalibration({nullptr, nullptr}), 0);
    EXPECT_EQ(w->getPictureCount(), 0u);
    expectVehicleAlone(gltest::grab(w.get()));
}

// ---- saved views -------------------------------------------------------------------------

TEST(Display3DSaveViews, FourPngsOf1280x1080WithFourChannels) {
    auto w = showWidget();
    settle(w.get());
    const fs::path dir = fs::temp_directory_path() / ("display3d_views_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = dir.string();
    ASSERT_EQ(SV_Display3D_SaveViews(&path), 0);
    EXPECT_TRUE(w->isQuadProgramLinked());  // built with the off-screen target
    fs::file_time_type previous = fs::file_time_type::min();
    std::vector<cv::Mat> views;
    for (const std::string& name : ViewImageNames) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_GE(fs::last_write_time(file), previous);  // written in this order
        previous = fs::last_write_time(file);
        const cv::Mat view = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(view.cols, 1280);
        ASSERT_EQ(view.rows, 1080);
        ASSERT_EQ(view.channels(), 4);
        // The vehicle alone on an opaque black background (B, G, R, A).
        std::vector<cv::Mat> ch;
        cv::split(view, ch);
        double minAlpha;
        cv::minMaxLoc(ch[3], &minAlpha);
        EXPECT_EQ(minAlpha, 255.0);
        cv::Mat rgb;
        cv::cvtColor(view, rgb, cv::COLOR_BGRA2RGB);
        const double vehiclePixels = cv::countNonZero(vehicleMask(rgb));
        EXPECT_GT(vehiclePixels, 0.05 * 1280 * 1080);
        EXPECT_EQ(rgb.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0));
        views.push_back(rgb);
    }
    // Left and right, front and back are different poses.
    cv::Mat d;
    cv::absdiff(views[0], views[1], d);
    EXPECT_GT(cv::sum(d)[0], 1e6);
    cv::absdiff(views[2], views[3], d);
    EXPECT_GT(cv::sum(d)[0], 1e6);

    // A folder that does not exist: the writes fail and so does the call.
    const std::string missing = (dir / "no" / "such" / "folder").string();
    EXPECT_EQ(SV_Display3D_SaveViews(&missing), -1);
    // A widget of no size has nothing to render.
    w->resize(0, 0);
    EXPECT_EQ(w->saveViews(path), -1);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// ---- input -------------------------------------------------------------------------------

void sendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, at, w->mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void sendKey(QWidget* w, QEvent::Type type, int key) {
    QKeyEvent e(type, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPointF from, QPointF to) {
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

TEST(Display3DInput, DragWheelAndKeysChangeTheView) {
    auto w = showWidget();
    SV_Display3D_SetView(2);
    const cv::Mat before = settle(w.get());
    ViewController* vc = w->getController();
    ASSERT_EQ(vc->getCurrentSlot(), 2);

    // A plain drag of 100 pixels to the right turns the view by -0.3 rad.
    drag(w.get(), {300, 300}, {400, 300});
    EXPECT_NEAR(vc->getYawOffset(2), -0.3f, 1e-5);
    EXPECT_EQ(vc->getPitchOffset(2), 0.0f);
    const cv::Mat turned = gltest::grab(w.get());
    cv::Mat d;
    cv::absdiff(before, turned, d);
    EXPECT_GT(cv::sum(d)[0], 1e5) << "the turn does not show";

    // With Ctrl held only vertical motion counts, and it tilts.
    sendKey(w.get(), QEvent::KeyPress, Qt::Key_Control);
    EXPECT_EQ(vc->keyStates[0], 1);
    drag(w.get(), {300, 300}, {400, 300});
    EXPECT_NEAR(vc->getYawOffset(2), -0.3f, 1e-5);
    EXPECT_EQ(vc->getPitchOffset(2), 0.0f);
    drag(w.get(), {300, 300}, {300, 250});
    EXPECT_NEAR(vc->getPitchOffset(2), -0.15f, 1e-5);
    // A key released with code 0 clears the Ctrl entry; so does releasing Ctrl.
    sendKey(w.get(), QEvent::KeyRelease, 0);
    EXPECT_EQ(vc->keyStates[0], 0);
    sendKey(w.get(), QEvent::KeyPress, Qt::Key_Control);
    sendKey(w.get(), QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_EQ(vc->keyStates[0], 0);
    // Other keys land in their own entries.
    sendKey(w.get(), QEvent::KeyPress, Qt::Key_A);
    EXPECT_EQ(vc->keyStates[Qt::Key_A], 1);
    sendKey(w.get(), QEvent::KeyRelease, Qt::Key_A);
    EXPECT_EQ(vc->keyStates[Qt::Key_A], 0);

    // A move without a pressed button changes nothing.
    sendMouse(w.get(), QEvent::MouseMove, {500, 500}, Qt::NoButton, Qt::NoButton);
    EXPECT_NEAR(vc->getYawOffset(2), -0.3f, 1e-5);

    // One wheel notch forward moves the preset 0.018 further away.
    const f32 z0 = vc->getPresetPosition(2).z;
    QWheelEvent wheel(QPointF(400, 300), w->mapToGlobal(QPoint(400, 300)), QPoint(0, 0),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.get(), &wheel);
    EXPECT_NEAR(vc->getPresetPosition(2).z, z0 - 0.018f, 1e-6);
}

// ---- without a vehicle model -------------------------------------------------------------

TEST(Display3DModel, MissingOrBrokenModelDrawsWithoutAVehicle) {
    for (gltest::ModelMode mode : {gltest::ModelMode::Missing, gltest::ModelMode::Garbage}) {
        gltest::modelMode() = mode;
        auto w = showWidget();
        ASSERT_NE(w->getMainView(), nullptr);
        EXPECT_FALSE(w->getMainView()->getVehicle()->hasModel());
        const cv::Mat frame = settle(w.get());
        EXPECT_EQ(cv::countNonZero(vehicleMask(frame)), 0);
        const fs::path dir =
            fs::temp_directory_path() / ("display3d_nomodel_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        EXPECT_EQ(w->saveViews(dir.string()), 0);
        const cv::Mat left = cv::imread((dir / ViewImageNames[0]).string(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(left.empty());
        cv::Mat bgr;
        cv::cvtColor(left, bgr, cv::COLOR_BGRA2BGR);
        EXPECT_EQ(cv::countNonZero(bgr.reshape(1)), 0);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    gltest::modelMode() = gltest::ModelMode::Box;
}

}  // namespace
