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
#ifndef SV_APP_MAINWINDOW_H
#define SV_APP_MAINWINDOW_H

#include <QMainWindow>
#include <QMutex>
#include <QString>
#include <QStringList>

#include "svcommon.h"

class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QMouseEvent;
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
    void scanImageDirectory();
    void sortFileLists();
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
    void previewFile(int camera, QComboBox* combo, QLabel* label);

    // Calibration and result pages.
    void startCalibration();
    void showErrorMessage(int code);
    void showCameraResults();
    int refreshAdjustPage();

    // Marker corners and camera nudges (page 3).
    void showEditCamera();
    int labelToImagePoint(const QPoint& globalPos, QPoint* imagePixel);

    // Vehicle frame (page 6) and the vehicle size fields (page 1).
    void updateVehicleOverlay(const SV_RECT_S& vehicleRect, int birdViewWidth,
                              int birdViewHeight);
    void initVehicleList();
    void initVehicleSizeInputs();
    int setLineEditText(QLineEdit* lineEdit, const QString& text);

    // Export.
    int exportResult(const QString& folder);
    int makeImportDir(QString& folder);

    // 3D view container.
    SV_Display3D_Widget* createDisplay3D();

    QStringList m_fileLists[7];  // image paths per camera 0..5; entry 6: the folder's ".xml" files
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
