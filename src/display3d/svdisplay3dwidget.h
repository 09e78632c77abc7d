// The 3D display widget: camera pictures on the surround surface with the vehicle model in
// the middle, seen from one of the view controller's views.
//
// The widget owns the view controller and the scene (norvale::sv_avm::FullView), takes the
// vehicle model from GetVehicleModelData, the camera pictures from
// SV_CalibrateGetSourceImage (cameras 0..3, R, G, B) and the calibrations as camera records
// in the normalised vehicle frame (svmparam.h). It repaints every 50 ms and turns input into
// view changes: a left-button drag turns the view about the vertical axis (Ctrl held: a
// vertical drag tilts it), the wheel moves the view nearer or further.
//
// The main window creates it inside its container openGLWidget3D and steers it through the
// flat functions of svdisplay3d.h. Sizes are widget pixels; GL objects are created and freed
// only with the widget's context current. GUI thread only.
#ifndef SV_DISPLAY3D_SVDISPLAY3DWIDGET_H
#define SV_DISPLAY3D_SVDISPLAY3DWIDGET_H

#include <QMutex>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QTimer>

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "fullview.h"
#include "svcommon.h"
#include "svdisplay3d.h"
#include "svmparam.h"
#include "viewcontroller.h"

// A calibration handed to the widget: either pointer may be null (keeps that part).
struct SV_DISPLAY3D_CALIBRATION_S {
    const s32* ps32VehicleSize;                      // {width, length}, vehicle-size units
    const std::vector<SV_CAMERA_PARAM_S>* pCameras;  // cameras 0..3, normalised vehicle frame
};

class SV_Display3D_Widget : public QOpenGLWidget, protected QOpenGLFunctions_3_3_Core {
    Q_OBJECT

public:
    explicit SV_Display3D_Widget(QWidget* parent = nullptr);
    ~SV_Display3D_Widget() override;

    // Renders views 6..9 off screen into dir (see SV_Display3D_SaveViews): 0 or -1.
    s32 saveViews(const std::string& dir);
    // New vehicle size and/or camera records, fresh pictures from the calibrator; 0.
    s32 setCalibration(const SV_DISPLAY3D_CALIBRATION_S& stCalibration);
    // Fresh pictures and the calibration of the recorded parameter file (the built-in
    // defaults while none can be read); 0.
    s32 reloadCalibration();
    // Deep copies of the calibrator's pictures of cameras 0..3. With fewer than four the
    // scene gets an empty picture list and draws no surface. 0.
    s32 refreshCameraImages();
    // Selects the view drawn from the next repaint on; 0.
    s32 setViewIndex(s32 s32View);
    // The controller's four saving poses; -1 for a null out, else 0.
    s32 getVirtualViews(SV_VIRTUAL_VIEW_PARAMS_S out[4]);
    // Frees the surface's vertex arrays (context made current); 0.
    s32 cleanupGL();
    // Builds the off-screen render target of the widget's size (context must be current).
    void createOffscreenTarget();

    // State for inspection.
    s32 getCurrentView();
    ViewController* getController() const { return controller; }
    norvale::sv_avm::FullView* getMainView() const { return mainView; }
    const s32* getVehicleSize() const { return vehicleSize; }
    size_t getPictureCount() const { return picturePointers.size(); }
    const std::vector<SV_CAMERA_PARAM_S>& getCameraRecords() const { return cameraRecords; }
    bool isQuadProgramLinked() const { return quadProgram && quadProgram->isLinked(); }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Key s32Key (Qt code) down (1) or up (0) in the main view's key table: codes up to 1023 in
    // their own slot, Ctrl in slot 0.
    void setViewKey(int s32Key, s32 s32State);
    // Hands the pictures, vehicle size and camera records to both views (context current).
    void updateViews();
    bool renderViewToFile(const std::string& dir, s32 s32View);
    void releaseGL();
    void deleteOffscreenTarget();
    s32 pixelWidth() const;
    s32 pixelHeight() const;

    norvale::sv_avm::FullView* mainView;
    norvale::sv_avm::FullView* overviewView;
    ViewController* controller;
    std::vector<cv::Mat> pictures;
    norvale::sv_avm::PictureList picturePointers;
    const norvale::sv_avm::PictureList* images;
    SV_CALI_IMAGE_S sourceImages[4];
    bool dragging;
    s32 lastMouseX;
    s32 lastMouseY;
    QMutex viewMutex;
    QTimer* refreshTimer;
    s32 vehicleSize[2];
    std::vector<SV_CAMERA_PARAM_S> cameraRecords;
    char* modelData;
    s32 modelLength;
    s32 currentView;
    GLuint offscreenFramebuffer;
    GLuint offscreenColor;
    GLuint offscreenDepth;
    GLuint quadArray;
    GLuint quadBuffer;
    std::unique_ptr<QOpenGLShaderProgram> quadProgram;
    std::vector<u8> readbackBuffer;
    s32 offscreenSize[2];  // size the off-screen target was built for
    bool glReady;
};

// The one widget; set by its constructor, cleared by its destructor.
extern SV_Display3D_Widget* g_pDisplay3DWidget;

// Reads the parameter file at path (the built-in defaults when it cannot be read, or for a
// null or empty path) and appends the records of cameras 0..3 to *pCameras; size = {width,
// total length}. Either output may be null. 0 when the file was read, -1 when the defaults
// were used.
s32 loadCalibrationParams(const char* path, s32 size[2], std::vector<SV_CAMERA_PARAM_S>* pCameras);

// Clamps both values of a view size into [50, 800]; -1 for a null pointer, else 0.
s32 clampViewSize(s32 size[2]);

#endif  // SV_DISPLAY3D_SVDISPLAY3DWIDGET_H
