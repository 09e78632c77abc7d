// MainWindow: the tool's only window. It carries the seven-page form Ui_MainWindow and
// drives one calibration at a time through the flat calibrator functions (svcalibrator.h).
//
// Pages of ui->stackedWidget: 0 main (start), 1 file (four-camera selection, never shown),
// 2 sixsignal (six-camera selection), 3 inner (marker corners and camera nudges of one camera),
// 4 calibrate (four-camera results, never shown), 5 calibrateSixChn (six-camera results),
// 6 adjust (bird's-eye result, vehicle frame, export).
//
// Cameras are indexed by SV_CAMERA_ENUM_E (0 left, 1 right, 2 front, 3 back, 4 second left,
// 5 second right). Image sizes are pixels; vehicle sizes are centimetres. Everything runs on
// the GUI thread.
//
// The window wires widgets to the calibrator; what needs no widget lives in units of its own:
// camerafiles.h (file names to cameras, list order, selections), labelpicture.h (a picture
// centred in a label and its source pixels), vehicleoverlay.h (the vehicle overlay's
// rectangles and turns), vehiclesize.h (centimetres and inches), exportfolder.h (the export's
// names).
#ifndef SV_APP_MAINWINDOW_H
#define SV_APP_MAINWINDOW_H

#include <QMainWindow>
#include <QMutex>
#include <QString>
#include <QStringList>

#include "camerafiles.h"
#include "svcommon.h"

class QCheckBox;
class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPixmap;
class QPoint;
class QResizeEvent;
class SV_Display3D_Widget;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Copies the compiled-in vehicle model ":/icon/BUS.dae" into a new char[] buffer that the
    // caller owns (delete[]). *ppData must be null on entry. 0, or -1 on any failure, after
    // which *ppData is null (or untouched, when it was not null on entry).
    int loadVehicleData(char** ppData, int* pLength);

protected:
    // Double click on a result image opens the corner editor (page 3).
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Page 3: a left click moves the chosen marker corner; a move shows the magnifier.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Redraws the pictures of the current page at the new size.
    void resizeEvent(QResizeEvent* event) override;

private slots:
    // Connected by name to the form (QMetaObject::connectSlotsByName): on_<object>_<signal>.
    // Int and QString parameters are not used.
    void on_Btn_file_clicked();
    void on_comb_fl_currentIndexChanged(int index);
    void on_comb_fr_currentIndexChanged(int index);
    void on_comb_bl_currentIndexChanged(int index);
    void on_comb_br_currentIndexChanged(int index);
    void on_comb_f_currentIndexChanged(int index);
    void on_comb_b_currentIndexChanged(int index);
    void on_Btn_fok_clicked();
    void on_Btn_fok_2_clicked();
    void on_pbtn_l_dec_clicked();
    void on_pbtn_l_add_clicked();
    void on_pbtn_w_dec_clicked();
    void on_pbtn_w_add_clicked();
    void on_tbtn_adjust_up_clicked();
    void on_tbtn_adjust_left_clicked();
    void on_tbtn_adjust_right_clicked();
    void on_tbtn_adjust_down_clicked();
    void on_pbtn_vehicleUpdate_clicked();
    void on_pbtn_adjust_cancel_clicked();
    void on_pbtn_export_clicked();
    void on_pBt_innerOk_clicked();
    void on_btn_process_clicked();
    void on_tbn_c_up_clicked();
    void on_tbn_c_left_clicked();
    void on_tbn_c_right_clicked();
    void on_tbn_c_down_clicked();
    void on_tbn_c_zoom_out_clicked();
    void on_tbn_c_zoom_in_clicked();
    void on_btn_cal_exit_clicked();
    void on_pbtn_fileCancel_clicked();
    void on_Btn_Calibrate_clicked();
    void on_ckb_l_clicked();
    void on_comb_vehicle_currentIndexChanged(int index);
    void on_openGLWidget3D_resized();
    void on_pbtn_leftRotate_clicked();
    void on_pbtn_rightRotate_clicked();
    void on_comboBox_currentIndexChanged(int index);
    void on_lineEdit_vehicleLength_textChanged(const QString& text);
    void on_lineEdit_vehicleWidth_textChanged(const QString& text);
    void on_comboBox_2_currentIndexChanged(int index);
    void on_lineEdit_vehicleLength_2_textChanged(const QString& text);
    void on_lineEdit_vehicleWidth_2_textChanged(const QString& text);
    void on_pbtn_fileCancel_2_pressed();
    void on_btn_process_sixchn_pressed();
    void on_btn_sixcal_exit_pressed();

private:
    friend class MainWindowTestPeer;  // tests reach the drawing routines and the file lists

    // Drawing and messages.
    // Draws an R, G, B image (s32Channel 3, rows packed) into the label: scaled down to the
    // label's width (never enlarged), height from the image's aspect capped at the label's
    // height, centred; the label's height is fixed from then on.
    void showImageOnLabel(QLabel* label, const SV_CALI_IMAGE_S* image);
    // Modal message box "Calibrate Result" with the text and a "Close" button.
    void showMessage(const QString& text);

    // Folder scan and the six-camera page.
    // Page 2's widgets of one camera 0..5 (the scan, the previews and the start use them).
    struct SixCameraRow {
        QCheckBox* check;
        QComboBox* combo;
        QLabel* preview;
    };
    SixCameraRow sixCameraRow(int camera) const;
    // Page 5's result label of camera 0..5.
    QLabel* sixResultLabel(int camera) const;
    void scanImageDirectory();
    void sortFileLists();
    // Refills page 2's combo boxes from the file lists, each camera's last file selected and
    // previewed; the preview of a camera without files is emptied.
    void fillSixChannelCombos();
    void previewSelectedFile(int camera);  // camera 0..5, page 2's widgets
    void disableSixCameraChecks();
    void disableFourCameraChecks();
    void clearFileLists();
    // The four-camera page's preview table (nothing calls it): 0 label_fl/comb_fl,
    // 1 label_fr/comb_fr, 2 label_bl/comb_bl, 3 label_br/comb_br, 4 label_f/comb_f,
    // 5 label_b/comb_b.
    void previewSelectedFileFourCamera(int camera);
    // The file of m_fileLists[camera] that the combo box selects: true with its path when
    // the current index names an entry of the list under the combo box's text, false when
    // the combo box is being filled (index -1) or still lists another folder's files.
    bool selectedFile(int camera, const QComboBox* combo, QString* path) const;
    // Shows the selected file on the label; a file that does not load empties the label.
    void previewFile(int camera, QComboBox* combo, QLabel* label);

    // Calibration and result pages.
    // Gathers the ticked cameras' selected files of page 2; with more than four, calibrates
    // and shows page 6 (success) or the error text and page 5.
    void startCalibration();
    // Message box with the text of a calibration code (-5..-2), or a general failure text
    // naming the code for any other value.
    void showErrorMessage(int code);
    // Page 5: the annotated image of every camera the calibrator holds; a double click on one
    // opens it in the corner editor. The view of a camera without an image is emptied.
    void showCameraResults();
    // Page 6: the bird's-eye image with the vehicle overlay; 0, or the calibrator's code when
    // there is no result (nothing is drawn then).
    int refreshAdjustPage();
    // Recalibration from page 4 or 5; ending a calibration from page 4 or 5.
    void recalibrate();
    void endCalibration();

    // Marker corners and camera nudges (page 3).
    void showEditCamera();
    // Maps a global screen position over label_Camera's picture to a pixel of the edited
    // camera's source image: 0 with the pixel, -1 off the picture or without an image size.
    int labelToImagePoint(const QPoint& globalPos, QPoint* imagePixel);
    // Nudges the edited camera's intrinsics: zoom in pixels of image-circle radius, centre
    // moves dx, dy in source pixels.
    void nudgeEditCamera(double zoom, double dx, double dy);
    // comb_center_m's step ("Scale") as a number.
    double nudgeStep() const;

    // Vehicle frame (page 6) and the vehicle size fields (pages 1 and 2, both setting
    // m_vehicleWidth and m_vehicleLength).
    // Rebuilds the overlay over label_result's picture from the vehicle rectangle given in
    // pixels of the bird's-eye image (birdViewWidth x birdViewHeight).
    void updateVehicleOverlay(const SV_RECT_S& vehicleRect, int birdViewWidth,
                              int birdViewHeight);
    void initVehicleList();
    void initVehicleSizeInputs();
    int setLineEditText(QLineEdit* lineEdit, const QString& text);
    // comb_vehicleScaleSize's step as an integer (overlay screen pixels, bird's-eye pixels).
    int vehicleStep() const;
    // True while the overlay exists and is shown (the size and shift steps act only then).
    bool overlayShown() const;
    // The selected vehicle picture scaled to width x height (aspect ratio ignored); empty
    // when the picture cannot be loaded.
    QPixmap vehiclePicture(int width, int height) const;
    // A length or width step of s on each side: the overlay grows (s > 0) or shrinks by s on
    // each side when the calibrator takes the step.
    void stepVehicleSize(int lengthStep, int widthStep);
    // An arrow: shifts the vehicle frame by (dx, dy) bird's-eye pixels (y positive forwards,
    // up the screen) while the overlay is shown, or turns the 3D view to view3D while the
    // 3D container is shown instead.
    void shiftVehicleFrame(int dx, int dy, int view3D);
    // A rotate button: turns the vehicle frame by half the step in degrees, to the left
    // (counter-clockwise on the screen) or to the right.
    void rotateVehicleFrame(bool left);

    // Export.
    // Makes the export folder inside folder and saves the calibration into it, the folder
    // appearing whole (svapp::exportInto): the calibrator's code, or -1 when the folder
    // cannot be made or put in place.
    int exportResult(const QString& folder);
    // folder := folder + "/import" + local time "yyyyMMddhhmmss", the picked folder created
    // with its parents (the export folder is left to the export, which puts it in place
    // whole): 0, or -1 with folder emptied.
    int makeImportDir(QString& folder);

    // 3D view container.
    // The 3D view inside openGLWidget3D, created on first use.
    SV_Display3D_Widget* createDisplay3D();

    // Image paths per camera 0..5; entry 6: the folder's ".xml" files (camerafiles.h).
    QStringList m_fileLists[svapp::kFileListCount];
    QString m_imageDir;           // folder of the last scan
    int m_editCamera;             // camera shown on page 3
    QLabel* m_magnifierLabel;     // magnifier of page 3, a child of the window; null until used
    QLabel* m_vehicleLabel;       // vehicle overlay of page 6; null until built
    Ui::MainWindow* ui;           // the form, owned
    QMutex m_rotateMutex;         // held while a rotation of the vehicle frame is processed
    QStringList m_vehicleIcons;   // vehicle picture resources, in comb_vehicle's order
    int m_vehicleWidth;           // vehicle width passed to the calibration, cm
    int m_vehicleLength;          // vehicle length passed to the calibration, cm
    SV_Display3D_Widget* m_display3D;  // the 3D view inside openGLWidget3D; null when absent
    bool m_exportAllowed;         // set by the vehicle frame's "OK", cleared by size and shift steps
};

// The one main window: set by its constructor, cleared by its destructor. Serves
// GetVehicleModelData (vehiclemodeldata.h).
extern MainWindow* g_pMainWindow;

#endif  // SV_APP_MAINWINDOW_H
