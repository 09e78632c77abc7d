// The 3D display widget and the flat functions of the 3D view.
#include "svdisplay3dwidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <cstring>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "svcalibrator.h"
#include "svshaders_gen.h"
#include "vehiclemodeldata.h"

// Points at the live widget so the flat functions at the end can reach it; each of them returns -1
// while it is null.
SV_Display3D_Widget* g_pDisplay3DWidget = nullptr;

namespace {

// Parameter file of the last export (SV_Display3D_SetCalibrationFile); empty while none.
std::string g_stCalibrationFile;

// Lines the widget writes to standard output when its context is set up and at every frame;
// their texts are part of the tool's fixed output and stay as they stand.
const char* const kInitializeGLLine = "111=======================================================initializeGL()";
// Both lines go to standard output once per context setup and once per repaint, so with the 50 ms
// timer the frame line appears about twenty times a second.
const char* const kPaintGLLine = "111============================================";

// Every export image is resized to this fixed size, whatever the widget's size or aspect; an 800 x
// 600 widget still yields 1280 x 1080 files.
const s32 kSavedViewWidth = 1280;
const s32 kSavedViewHeight = 1080;
// renderViewToFile subtracts this from the view number to pick the file name, so view 6 maps to
// ViewImageNames[0] and view 9 to ViewImageNames[3].
const s32 kFirstExportView = 6;  // views 6..9: left, right, front, back

// Six vertices (x, y, u, v) of the off-screen target's full-screen quad.
const f32 kQuadVertices[24] = {-1.0f, 1.0f,  0.0f, 1.0f, -1.0f, -1.0f, 0.0f, 0.0f,
                               1.0f,  -1.0f, 1.0f, 0.0f, -1.0f, 1.0f,  0.0f, 1.0f,
                               1.0f,  -1.0f, 1.0f, 0.0f, 1.0f,  1.0f,  1.0f, 1.0f};

// Mouse positions arrive as fractional logical coordinates; they are rounded to whole pixels so
// the drag deltas are integers, e.g. 10.6 becomes 11.
s32 roundedCoordinate(qreal v) { return static_cast<s32>(qRound(v)); }

}  // namespace

// The scene and its GL objects are not built here but in initializeGL, once Qt has a context;
// until then mainView stays null and every input handler returns early.
SV_Display3D_Widget::SV_Display3D_Widget(QWidget* parent)
    : QOpenGLWidget(parent),
      mainView(nullptr),
      overviewView(nullptr),
      controller(nullptr),
      images(nullptr),
      sourceImages{},
      dragging(false),
      lastMouseX(0),
      lastMouseY(0),
      refreshTimer(nullptr),
      vehicleSize{100, 300},
      modelData(nullptr),
      modelLength(0),
      currentView(0),
      offscreenFramebuffer(0),
      offscreenColor(0),
      offscreenDepth(0),
      quadArray(0),
      quadBuffer(0),
      offscreenSize{0, 0},
      glReady(false) {
    // The scene's shaders and functions need an OpenGL 3.3 core context.
    QSurfaceFormat stFormat = format();
    // The format must be set before the widget is first shown, because the context is created from
    // it then; a 24-bit depth and 8-bit stencil match the off-screen target's GL_DEPTH24_STENCIL8
    // storage.
    stFormat.setVersion(3, 3);
    stFormat.setProfile(QSurfaceFormat::CoreProfile);
    stFormat.setDepthBufferSize(24);
    stFormat.setStencilBufferSize(8);
    setFormat(stFormat);

    // A newer widget replaces the previous one here; the destructor clears the pointer only if it
    // still names this widget.
    g_pDisplay3DWidget = this;
    // The controller is given the vehicleSize array at its start value of {100, 300}.
    controller = new ViewController(vehicleSize);
    refreshTimer = new QTimer(this);
    // The timer only schedules repaints, and only once a scene exists; paintGL does the drawing.
    connect(refreshTimer, &QTimer::timeout, this, [this]() {
        if (mainView != nullptr) {
            update();
        }
    });
    refreshTimer->start(50);
}

SV_Display3D_Widget::~SV_Display3D_Widget() {
    if (g_pDisplay3DWidget == this) {
        g_pDisplay3DWidget = nullptr;
    }
    // Stopped first so no timeout reaches a widget that is half torn down.
    refreshTimer->stop();
    // The base class destroys the context after this destructor: free the GL objects now,
    // with the context current, and take no notice of its destruction any more.
    if (context() != nullptr) {
        disconnect(context(), &QOpenGLContext::aboutToBeDestroyed, this, nullptr);
    }
    // Must run before the base class destructor destroys the context, since releaseGL makes it
    // current to delete both views and the off-screen objects.
    releaseGL();
    // modelData came from GetVehicleModelData and is released with delete[], as in initializeGL's
    // failure path.
    delete[] modelData;
    modelData = nullptr;
    delete controller;
    controller = nullptr;
}

// Size in device pixels rather than logical widget pixels: at a ratio of 1.5, an 800-wide widget
// gives 1200. The scene, the viewport and the off-screen target all use this size.
s32 SV_Display3D_Widget::pixelWidth() const {
    return static_cast<s32>(qRound(width() * devicePixelRatioF()));
}

s32 SV_Display3D_Widget::pixelHeight() const {
    return static_cast<s32>(qRound(height() * devicePixelRatioF()));
}

// Also wired to the context's aboutToBeDestroyed signal, so it can run twice; glReady makes the
// second call do nothing. Clearing it lets a later initializeGL build a fresh scene.
void SV_Display3D_Widget::releaseGL() {
    if (!glReady || context() == nullptr) {
        return;
    }
    makeCurrent();
    delete mainView;
    mainView = nullptr;
    delete overviewView;
    overviewView = nullptr;
    deleteOffscreenTarget();
    doneCurrent();
    glReady = false;
}

void SV_Display3D_Widget::initializeGL() {
    std::cout << kInitializeGLLine << std::endl;
    // glReady gates every later GL call in this class; with it false the widget paints nothing and
    // saveViews returns -1.
    glReady = initializeOpenGLFunctions();
    if (!glReady) {
        std::cerr << "3D view: no OpenGL 3.3 core context" << std::endl;
        return;
    }
    // A new context (the widget moved to another window) starts a new scene.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
            &SV_Display3D_Widget::releaseGL, Qt::UniqueConnection);
    // On a second context the old scene is dropped before a new one is built, so there is at most
    // one main view.
    delete mainView;
    mainView = nullptr;
    // A calibration handed over earlier through setCalibration is kept and reused for the new
    // scene.
    if (cameraRecords.empty()) {
        // No calibration handed over yet: the default size and the parameter set's built-in
        // records of cameras 0..3 (no file to read).
        vehicleSize[0] = 100;
        vehicleSize[1] = 300;
        loadCalibrationParams(nullptr, nullptr, &cameraRecords);
    }
    // The model bytes are fetched once and kept across contexts; only a failed fetch leaves
    // modelData null and the length 0.
    if (modelData == nullptr) {
        int s32Length = 0;
        // Without a main window (or model) the scene draws without a vehicle.
        if (GetVehicleModelData(&modelData, &s32Length) == 0 && modelData != nullptr) {
            modelLength = s32Length;
        } else {
            delete[] modelData;
            modelData = nullptr;
            modelLength = 0;
        }
    }
    // The scene receives pointers to vehicleSize, cameraRecords and the picture list, so these
    // members must outlive it; images is still null until refreshCameraImages has run.
    mainView = new norvale::sv_avm::FullView(controller, 1, pixelWidth(), pixelHeight(),
                                             vehicleSize, &cameraRecords, images, modelData,
                                             modelLength);
}

void SV_Display3D_Widget::resizeGL(int w, int h) {
    // Qt passes logical sizes; they are converted to device pixels the same way as pixelWidth and
    // pixelHeight so the scene matches the real framebuffer.
    const s32 s32W = static_cast<s32>(qRound(w * devicePixelRatioF()));
    const s32 s32H = static_cast<s32>(qRound(h * devicePixelRatioF()));
    if (mainView != nullptr) {
        mainView->resize(s32W, s32H);
    }
    if (overviewView != nullptr) {
        overviewView->resize(s32W, s32H);
    }
    if (glReady) {
        glViewport(0, 0, s32W, s32H);
    }
}

void SV_Display3D_Widget::paintGL() {
    std::cout << kPaintGLLine << std::endl;
    // Holds the lock that setViewIndex, setCalibration and saveViews also take, so a view change
    // cannot land in the middle of a frame.
    QMutexLocker stLock(&viewMutex);
    if (!glReady) {
        return;
    }
    // Every frame starts from black and an empty depth buffer: the widget's framebuffer
    // keeps no defined content between frames.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (overviewView != nullptr) {
        // The overview is drawn first with the free view (4), then the main view on top in the
        // selected view.
        overviewView->render(4);
    }
    if (mainView != nullptr) {
        mainView->render(currentView);
    }
}

void SV_Display3D_Widget::mousePressEvent(QMouseEvent* event) {
    if (mainView == nullptr) {
        return;
    }
    // Only the left button starts a drag, but mouseReleaseEvent ends it for any button.
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        lastMouseX = roundedCoordinate(event->localPos().x());
        lastMouseY = roundedCoordinate(event->localPos().y());
    }
}

void SV_Display3D_Widget::mouseReleaseEvent(QMouseEvent* event) {
    (void)event;
    if (mainView == nullptr) {
        return;
    }
    dragging = false;
}

void SV_Display3D_Widget::mouseDoubleClickEvent(QMouseEvent* event) { (void)event; }

void SV_Display3D_Widget::mouseMoveEvent(QMouseEvent* event) {
    if (mainView == nullptr || !dragging) {
        return;
    }
    const s32 s32X = roundedCoordinate(event->localPos().x());
    const s32 s32Y = roundedCoordinate(event->localPos().y());
    s32 s32Dx = 0;
    s32 s32Dy = 0;
    // Plain drag: horizontal motion turns the view; with Ctrl: vertical motion tilts it.
    if (mainView->keyState(Qt::Key_Control) != 0) {
        s32Dy = s32Y - lastMouseY;
    } else {
        s32Dx = s32X - lastMouseX;
    }
    // The last position is updated in both cases, so pressing or releasing Ctrl mid-drag causes no
    // jump on the other axis.
    lastMouseX = s32X;
    lastMouseY = s32Y;
    mainView->rotate(s32Dx, s32Dy);
}

void SV_Display3D_Widget::wheelEvent(QWheelEvent* event) {
    if (mainView == nullptr) {
        return;
    }
    // 120 per notch gives 6.
    mainView->zoom(static_cast<f32>(event->angleDelta().y()) / 20.0f);
}

void SV_Display3D_Widget::keyPressEvent(QKeyEvent* event) { setViewKey(event->key(), 1); }

void SV_Display3D_Widget::keyReleaseEvent(QKeyEvent* event) { setViewKey(event->key(), 0); }

void SV_Display3D_Widget::setViewKey(int s32Key, s32 s32State) {
    if (mainView == nullptr) {
        return;
    }
    // Slot 0 is Ctrl's: a press of code 0 is ignored, a release of it clears the slot.
    const int s32First = s32State != 0 ? 1 : 0;
    if (s32Key >= s32First && s32Key <= 1023) {
        mainView->setKeyState(s32Key, s32State);
    } else if (s32Key == Qt::Key_Control) {
        mainView->setKeyState(0, s32State);
    }
}

s32 SV_Display3D_Widget::saveViews(const std::string& dir) {
    // The lock is held across all four renders, so no repaint or view change interleaves with the
    // export.
    QMutexLocker stLock(&viewMutex);
    const s32 s32W = pixelWidth();
    const s32 s32H = pixelHeight();
    if (mainView == nullptr || !glReady || context() == nullptr || s32W <= 0 || s32H <= 0) {
        return -1;
    }
    makeCurrent();
    std::cout << "savepath:" << dir << std::endl;
    // Four bytes per device pixel for the BGRA readback: a 1200 x 900 target needs 4,320,000
    // bytes. The buffer is released again once all files are done.
    readbackBuffer.assign(static_cast<size_t>(s32W) * static_cast<size_t>(s32H) * 4, 0);
    // Saving renders into its own target of the widget's size.
    if (offscreenFramebuffer == 0 || offscreenSize[0] != s32W || offscreenSize[1] != s32H) {
        createOffscreenTarget();
    }
    // A failed build leaves the framebuffer at 0, and the loop then writes no file at all.
    // Otherwise the loop stops at the first view that fails.
    s32 s32Result = (offscreenFramebuffer != 0) ? 0 : -1;
    for (s32 s32View = kFirstExportView; s32Result == 0 && s32View < kFirstExportView + 4;
         s32View++) {
        if (!renderViewToFile(dir, s32View)) {
            s32Result = -1;
        }
    }
    readbackBuffer.clear();
    readbackBuffer.shrink_to_fit();
    // Drawing goes back to the widget's own framebuffer object before the context is released, so
    // the next paintGL draws on screen.
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    doneCurrent();
    return s32Result;
}

bool SV_Display3D_Widget::renderViewToFile(const std::string& dir, s32 s32View) {
    const s32 s32W = offscreenSize[0];
    const s32 s32H = offscreenSize[1];
    glBindFramebuffer(GL_FRAMEBUFFER, offscreenFramebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mainView->render(s32View);  // views 6..9 draw the vehicle only
    // Pre-filled with 0xFF so any byte glReadPixels leaves unwritten reads as 255.
    std::memset(readbackBuffer.data(), 0xFF, readbackBuffer.size());
    // An alignment of 4 adds no row padding for 4-byte pixels, so the rows are packed exactly as
    // the cv::Mat wrapper below expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, s32W, s32H, GL_BGRA, GL_UNSIGNED_BYTE, readbackBuffer.data());
    try {
        // The Mat wraps readbackBuffer without copying; flip writes into a new image, so the
        // buffer can be reused for the next view.
        const cv::Mat stRead(s32H, s32W, CV_8UC4, readbackBuffer.data());
        cv::Mat stImage;
        cv::flip(stRead, stImage, 0);  // GL's bottom row becomes the image's top row
        cv::Mat stSaved;
        cv::resize(stImage, stSaved, cv::Size(kSavedViewWidth, kSavedViewHeight), 0.0, 0.0,
                   cv::INTER_LINEAR);
        const std::string stPath = dir + "/" + ViewImageNames[s32View - kFirstExportView];
        return cv::imwrite(stPath, stSaved);
    } catch (const cv::Exception& e) {
        std::cerr << "3D view: cannot write view " << s32View << ": " << e.what() << std::endl;
        return false;
    }
}

// Needs the context current. Resetting offscreenSize to zero makes saveViews rebuild the target on
// its next call.
void SV_Display3D_Widget::deleteOffscreenTarget() {
    if (offscreenFramebuffer != 0) {
        glDeleteFramebuffers(1, &offscreenFramebuffer);
    }
    if (offscreenColor != 0) {
        glDeleteTextures(1, &offscreenColor);
    }
    if (offscreenDepth != 0) {
        glDeleteRenderbuffers(1, &offscreenDepth);
    }
    if (quadArray != 0) {
        glDeleteVertexArrays(1, &quadArray);
    }
    if (quadBuffer != 0) {
        glDeleteBuffers(1, &quadBuffer);
    }
    offscreenFramebuffer = offscreenColor = offscreenDepth = quadArray = quadBuffer = 0;
    quadProgram.reset();
    offscreenSize[0] = offscreenSize[1] = 0;
}

// Any previous target is deleted first, so calling this again simply replaces it at the current
// device-pixel size.
void SV_Display3D_Widget::createOffscreenTarget() {
    if (!glReady) {
        return;
    }
    deleteOffscreenTarget();
    const s32 s32W = pixelWidth();
    const s32 s32H = pixelHeight();

    quadProgram.reset(new QOpenGLShaderProgram);
    // A shader that fails to compile skips the link; isQuadProgramLinked then reports false while
    // the framebuffer itself can still be built.
    const bool bVert = quadProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, kShader_quad_vert);
    const bool bFrag =
        quadProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, kShader_quad_frag);
    if (bVert && bFrag) {
        quadProgram->link();
    }
    glGenVertexArrays(1, &quadArray);
    glGenBuffers(1, &quadBuffer);
    glBindVertexArray(quadArray);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuadVertices), kQuadVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Each vertex is 16 bytes: attribute 0 takes x, y at offset 0 and attribute 1 takes u, v at
    // offset 8.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(f32), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(f32),
                          reinterpret_cast<void*>(2 * sizeof(f32)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glGenFramebuffers(1, &offscreenFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, offscreenFramebuffer);
    glGenTextures(1, &offscreenColor);
    glBindTexture(GL_TEXTURE_2D, offscreenColor);
    // RGBA: the surface keeps its blend weights in the destination alpha while it draws.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s32W, s32H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, offscreenColor, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &offscreenDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, offscreenDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, s32W, s32H);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              offscreenDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // On an incomplete framebuffer every object built above is deleted and offscreenSize stays
    // zero, which saveViews treats as a failure.
    const bool bComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The widget draws into its own framebuffer object, not into framebuffer 0.
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    if (!bComplete) {
        deleteOffscreenTarget();
        return;
    }
    offscreenSize[0] = s32W;
    offscreenSize[1] = s32H;
}

s32 SV_Display3D_Widget::refreshCameraImages() {
    // Both lists are emptied first, so a failed refresh never leaves stale pictures behind;
    // reserving four keeps each element in place while the pointers are taken.
    pictures.clear();
    picturePointers.clear();
    pictures.reserve(4);
    for (s32 s32Cam = 0; s32Cam < 4; s32Cam++) {
        SV_CALI_IMAGE_S& stRecord = sourceImages[s32Cam];
        // The record is cleared before each query, so a camera without a picture leaves an empty
        // record rather than the previous data.
        stRecord = SV_CALI_IMAGE_S{};
        if (SV_CalibrateGetSourceImage(&s32Cam, &stRecord) != 0) {
            continue;  // the camera has no picture
        }
        // Source images are R, G, B with packed rows; the record names only data and size.
        if (stRecord.pu8Data == nullptr || stRecord.s32Width <= 0 || stRecord.s32Height <= 0) {
            continue;
        }
        const cv::Mat stWrapped(stRecord.s32Height, stRecord.s32Width, CV_8UC3, stRecord.pu8Data);
        // The wrapper only borrows the calibrator's bytes; clone makes a copy that the widget
        // owns.
        pictures.push_back(stWrapped.clone());
    }
    // The surface needs all four pictures: with fewer the scene gets an empty list and draws
    // the vehicle alone (never a pointer past the copies).
    if (pictures.size() == 4) {
        for (cv::Mat& stPicture : pictures) {
            picturePointers.push_back(&stPicture);
        }
    } else {
        pictures.clear();
    }
    // images always points at picturePointers after this, even when that list is empty, and the
    // function returns 0 in every case.
    images = &picturePointers;
    return 0;
}

s32 SV_Display3D_Widget::setCalibration(const SV_DISPLAY3D_CALIBRATION_S& stCalibration) {
    QMutexLocker stLock(&viewMutex);
    // The views' update runs with the context current, as updateViews requires.
    makeCurrent();
    // The size is copied before the pictures and views are refreshed, so the views get the new
    // size and records together.
    if (stCalibration.ps32VehicleSize != nullptr) {
        vehicleSize[0] = stCalibration.ps32VehicleSize[0];
        vehicleSize[1] = stCalibration.ps32VehicleSize[1];
    }
    if (stCalibration.pCameras != nullptr) {
        cameraRecords = *stCalibration.pCameras;
    }
    refreshCameraImages();
    updateViews();
    doneCurrent();
    return 0;
}

s32 SV_Display3D_Widget::reloadCalibration() {
    makeCurrent();
    refreshCameraImages();
    // The size is zeroed and the records cleared because loadCalibrationParams appends four
    // records; keeping the old ones would leave eight. While no file is recorded the path is empty
    // and the built-in defaults are loaded.
    vehicleSize[0] = 0;
    vehicleSize[1] = 0;
    cameraRecords.clear();
    loadCalibrationParams(g_stCalibrationFile.c_str(), vehicleSize, &cameraRecords);
    updateViews();
    doneCurrent();
    return 0;
}

void SV_Display3D_Widget::updateViews() {
    if (overviewView != nullptr) {
        overviewView->update(images, vehicleSize, &cameraRecords);
    }
    if (mainView != nullptr) {
        mainView->update(images, vehicleSize, &cameraRecords);
    }
}

s32 SV_Display3D_Widget::setViewIndex(s32 s32View) {
    QMutexLocker stLock(&viewMutex);
    currentView = s32View;
    return 0;
}

s32 SV_Display3D_Widget::getCurrentView() {
    QMutexLocker stLock(&viewMutex);
    return currentView;
}

s32 SV_Display3D_Widget::getVirtualViews(SV_VIRTUAL_VIEW_PARAMS_S out[4]) {
    QMutexLocker stLock(&viewMutex);
    if (out == nullptr || controller == nullptr) {
        return -1;
    }
    return controller->getVirtualViews(out);
}

// Without a context nothing is freed and 0 is still returned.
s32 SV_Display3D_Widget::cleanupGL() {
    if (context() == nullptr) {
        return 0;
    }
    makeCurrent();
    if (mainView != nullptr) {
        mainView->cleanupGL();
    }
    if (overviewView != nullptr) {
        overviewView->cleanupGL();
    }
    doneCurrent();
    return 0;
}

s32 loadCalibrationParams(const char* path, s32 size[2], std::vector<SV_CAMERA_PARAM_S>* pCameras) {
    InnerSV_SvmParamClass stSet;
    // Passed by address to the reader; with it false, a pattern read is not requested.
    const bool bReadPatterns = false;
    s32 s32Result = -1;
    if (path != nullptr && path[0] != '\0' &&
        stSet.InnerSV_s32ReadFromXml(path, &bReadPatterns) == 0) {
        s32Result = 0;
    } else {
        // Whenever the file is missing, unreadable or not given, the defaults are used, so the
        // four records and the size below are always filled.
        stSet.InnerSV_InitDefault();
    }
    if (pCameras != nullptr) {
        for (s32 s32Cam = 0; s32Cam < 4; s32Cam++) {
            pCameras->push_back(stSet.InnerSV_GetCameraParam(s32Cam));
        }
    }
    if (size != nullptr) {
        stSet.InnerSV_GetVehicleSize(size);
    }
    return s32Result;
}

s32 clampViewSize(s32 size[2]) {
    if (size == nullptr) {
        return -1;
    }
    for (s32 s32I = 0; s32I < 2; s32I++) {
        // Each value is clamped separately: 20 becomes 50, 1000 becomes 800, 300 stays 300.
        size[s32I] = std::min(std::max(size[s32I], 50), 800);
    }
    return 0;
}

s32 SV_Display3D_SetView(s32 s32View) {
    if (g_pDisplay3DWidget == nullptr) {
        return -1;
    }
    return g_pDisplay3DWidget->setViewIndex(s32View);
}

s32 SV_Display3D_SaveViews(const std::string* dir) {
    if (g_pDisplay3DWidget == nullptr || dir == nullptr) {
        return -1;
    }
    // The widget is given its own copy of the caller's string.
    const std::string stDir = *dir;
    return g_pDisplay3DWidget->saveViews(stDir);
}

s32 SV_Display3D_SetCalibrationFile(const std::string* path) {
    if (path == nullptr) {
        return -1;
    }
    // Only stored here; it takes effect the next time reloadCalibration runs, whether or not a
    // widget exists yet.
    g_stCalibrationFile = *path;
    return 0;
}
