#include "mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QResizeEvent>

#include <glog/logging.h>

#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include "camerafiles.h"
#include "exportfolder.h"
#include "labelpicture.h"
#include "svcalibrator.h"
#include "svdisplay3d.h"
#include "svdisplay3dwidget.h"
#include "svimage.h"
#include "ui_mainwindow.h"
#include "vehiclemodeldata.h"
#include "vehicleoverlay.h"
#include "vehiclesize.h"

MainWindow* g_pMainWindow = nullptr;

namespace {

const char* const kVehicleModelResource = ":/icon/BUS.dae";

}  // namespace

extern "C" int GetVehicleModelData(char** ppData, int* pLength) {
    if (g_pMainWindow == nullptr) return SV_FAILURE;
    return g_pMainWindow->loadVehicleData(ppData, pLength);
}

// ---------------------------------------------------------------------------------------
// Construction and destruction

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      m_editCamera(SV_ENUM_CAMERA_LEFT),
      m_magnifierLabel(nullptr),
      m_vehicleLabel(nullptr),
      ui(new Ui::MainWindow),
      m_vehicleWidth(0),
      m_vehicleLength(0),
      m_display3D(nullptr),
      m_exportAllowed(false) {
    ui->setupUi(this);  // also connects the slots by name
    ui->Btn_Calibrate->setEnabled(false);

    g_pMainWindow = this;
    ui->openGLWidget3D->hide();

    initVehicleList();
    initVehicleSizeInputs();

    ui->stackedWidget->setCurrentIndex(0);

    // The magnifier of page 3 follows the pointer over label_Camera (eventFilter).
    ui->label_Camera->installEventFilter(this);
}

MainWindow::~MainWindow() {
    // Nobody may reach a window that is going away (GetVehicleModelData).
    if (g_pMainWindow == this) g_pMainWindow = nullptr;
    delete ui;
    ui = nullptr;
    SV_CalibrateDeinit();  // nothing happens when no calibrator exists
}

// ---------------------------------------------------------------------------------------
// Vehicle model bytes

int MainWindow::loadVehicleData(char** ppData, int* pLength) {
    if (ppData == nullptr || pLength == nullptr) return SV_FAILURE;
    if (*ppData != nullptr) {
        LOG(ERROR) << "ptr is not NULL!";
        return SV_FAILURE;
    }
    QFile file(kVehicleModelResource);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG(ERROR) << "open vehicle file failed! ";
        return SV_FAILURE;
    }
    const qint64 size = file.size();
    if (size <= 0 || size > INT_MAX) {  // the length travels as an int
        LOG(ERROR) << "read vehicleData failed!";
        file.close();
        return SV_FAILURE;
    }
    *pLength = static_cast<int>(size);
    LOG(INFO) << "vehicle length: " << *pLength;

    *ppData = new (std::nothrow) char[static_cast<std::size_t>(size)];
    if (*ppData == nullptr || file.read(*ppData, size) != size) {
        LOG(ERROR) << "read vehicleData failed!";
        delete[] *ppData;
        *ppData = nullptr;
        file.close();
        return SV_FAILURE;
    }
    file.close();
    return SV_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Drawing and messages

void MainWindow::showImageOnLabel(QLabel* label, const SV_CALI_IMAGE_S* image) {
    if (label == nullptr || image == nullptr || image->pu8Data == nullptr ||
        image->s32Channel != 3 || image->s32Width <= 0 || image->s32Height <= 0) {
        return;
    }
    const QImage wrapped(image->pu8Data, image->s32Width, image->s32Height,
                         image->s32Width * 3, QImage::Format_RGB888);
    const QPixmap pixmap = QPixmap::fromImage(wrapped);  // deep copy: the record may go away

    // Fit the label's width (never enlarge), keep the aspect ratio unless the label's height
    // caps it: the picture is then stretched, as the result views have always been shown.
    const QPixmap scaled = pixmap.scaled(svapp::fittedPictureSize(pixmap.size(), label->size()),
                                         Qt::IgnoreAspectRatio, Qt::FastTransformation);

    label->setFixedSize(label->size());
    label->setPixmap(scaled);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setMinimumWidth(10);
    label->setMaximumWidth(10000);
    label->repaint();
}

void MainWindow::showMessage(const QString& text) {
    QMessageBox box(this);
    box.setWindowTitle("Calibrate Result");
    box.setStyleSheet("font:22pt Arial;background-color::rgba(180,180,180)");
    box.setText(text);
    QPushButton* close = box.addButton(tr("Close"), QMessageBox::AcceptRole);
    close->setFixedSize(80, 30);
    close->setStyleSheet("QPushButton:focus{ border: 1px solid #808000;}");
    box.exec();
    if (box.clickedButton() == close) box.close();
}

// ---------------------------------------------------------------------------------------
// Folder scan and the six-camera page

void MainWindow::on_Btn_file_clicked() {
    ui->Btn_Calibrate->setEnabled(false);
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Open Directory"), QString(),
                                                          QFileDialog::ShowDirsOnly);
    if (dir.isEmpty()) return;  // cancelled
    if (dir == m_imageDir) {    // the same folder again: keep lists and combo boxes
        ui->stackedWidget->setCurrentIndex(2);
        return;
    }
    m_imageDir = dir;
    scanImageDirectory();
    if (svapp::camerasWithFiles(m_fileLists) > 2) {
        ui->stackedWidget->setCurrentIndex(2);
        fillSixChannelCombos();
    }
}

void MainWindow::scanImageDirectory() {
    clearFileLists();
    const QDir dir(m_imageDir);  // default listing: all entries, by name ignoring case
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile()) continue;
        const int list = svapp::fileListOfName(entry.fileName());
        if (list >= 0) m_fileLists[list].append(entry.filePath());
    }
    sortFileLists();
}

void MainWindow::sortFileLists() {
    for (QStringList& list : m_fileLists) svapp::sortFileList(list);
}

void MainWindow::fillSixChannelCombos() {
    disableSixCameraChecks();

    // The preview slot of each camera's combo box. The front and back combo boxes of this
    // page share their slots with page 1's comb_f and comb_b.
    const char* const previewSlots[SV_CAMERA_COUNT] = {
        SLOT(on_comb_fl_currentIndexChanged(int)), SLOT(on_comb_fr_currentIndexChanged(int)),
        SLOT(on_comb_f_currentIndexChanged(int)),  SLOT(on_comb_b_currentIndexChanged(int)),
        SLOT(on_comb_bl_currentIndexChanged(int)), SLOT(on_comb_br_currentIndexChanged(int)),
    };

    // Refill without previews, then wire each pair exactly once. String-based disconnects
    // also remove the connections made by name.
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        QComboBox* combo = sixCameraRow(camera).combo;
        disconnect(combo, SIGNAL(currentIndexChanged(int)), this, previewSlots[camera]);
        combo->clear();
        combo->setCurrentIndex(-1);
    }
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        connect(sixCameraRow(camera).combo, SIGNAL(currentIndexChanged(int)), this,
                previewSlots[camera]);
    }

    // Selecting the last index while items are still being added makes the combo box report
    // -1 in between; the preview ignores that, and the last file ends up previewed.
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        const QStringList& files = m_fileLists[camera];
        const SixCameraRow row = sixCameraRow(camera);
        // A camera without a file in this folder shows no picture, rather than the one an
        // earlier folder left in its preview.
        if (files.isEmpty()) row.preview->clear();
        for (const QString& path : files) {
            row.combo->addItem(svapp::fileNameOfPath(path));
            row.combo->setCurrentIndex(files.size() - 1);
            row.check->setChecked(true);
        }
    }
}

MainWindow::SixCameraRow MainWindow::sixCameraRow(int camera) const {
    switch (camera) {
        case SV_ENUM_CAMERA_LEFT:
            return {ui->ckb_fl, ui->comb_fl, ui->label_fl};
        case SV_ENUM_CAMERA_RIGHT:
            return {ui->ckb_fr, ui->comb_fr, ui->label_fr};
        case SV_ENUM_CAMERA_FRONT:
            return {ui->ckb_f_2, ui->comb_f_2, ui->label_f_2};
        case SV_ENUM_CAMERA_BACK:
            return {ui->ckb_b_2, ui->comb_b_2, ui->label_b_2};
        case SV_ENUM_CAMERA_EXTEND1:
            return {ui->ckb_bl, ui->comb_bl, ui->label_bl};
        default:
            return {ui->ckb_br, ui->comb_br, ui->label_br};
    }
}

bool MainWindow::selectedFile(int camera, const QComboBox* combo, QString* path) const {
    if (camera < 0 || camera >= SV_CAMERA_COUNT || combo == nullptr) return false;
    // After a second pick of a folder whose scan was not shown, the combo box can still list
    // an earlier folder's files: its text must name the entry.
    const int index = combo->currentIndex();
    return svapp::selectedFileOf(m_fileLists[camera], index, combo->itemText(index), path);
}

void MainWindow::previewFile(int camera, QComboBox* combo, QLabel* label) {
    QString path;
    if (!selectedFile(camera, combo, &path)) return;  // nothing selected: show nothing
    const std::string localPath = path.toLocal8Bit().toStdString();
    SV_CALI_IMAGE_S image;
    if (SV_LoadImageFile(&localPath, &image) != SV_SUCCESS) {
        label->clear();  // an unreadable file shows no picture, not the one shown before it
        return;
    }
    showImageOnLabel(label, &image);
    SV_FreeImage(&image);
}

void MainWindow::previewSelectedFile(int camera) {
    if (camera < 0 || camera >= SV_CAMERA_COUNT) return;
    const SixCameraRow row = sixCameraRow(camera);
    previewFile(camera, row.combo, row.preview);
}

void MainWindow::previewSelectedFileFourCamera(int camera) {
    QComboBox* const combos[SV_CAMERA_COUNT] = {ui->comb_fl, ui->comb_fr, ui->comb_bl,
                                                ui->comb_br, ui->comb_f,  ui->comb_b};
    QLabel* const labels[SV_CAMERA_COUNT] = {ui->label_fl, ui->label_fr, ui->label_bl,
                                             ui->label_br, ui->label_f,  ui->label_b};
    if (camera < 0 || camera >= SV_CAMERA_COUNT) return;
    previewFile(camera, combos[camera], labels[camera]);
}

void MainWindow::disableSixCameraChecks() {
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        sixCameraRow(camera).check->setEnabled(false);
    }
}

void MainWindow::disableFourCameraChecks() {
    for (QCheckBox* check : {ui->ckb_l, ui->ckb_r, ui->ckb_f, ui->ckb_b}) {
        check->setEnabled(false);
    }
}

void MainWindow::clearFileLists() {
    for (QStringList& list : m_fileLists) list.clear();
}

void MainWindow::on_comb_fl_currentIndexChanged(int) { previewSelectedFile(SV_ENUM_CAMERA_LEFT); }
void MainWindow::on_comb_fr_currentIndexChanged(int) { previewSelectedFile(SV_ENUM_CAMERA_RIGHT); }
void MainWindow::on_comb_bl_currentIndexChanged(int) {
    previewSelectedFile(SV_ENUM_CAMERA_EXTEND1);
}
void MainWindow::on_comb_br_currentIndexChanged(int) {
    previewSelectedFile(SV_ENUM_CAMERA_EXTEND2);
}
void MainWindow::on_comb_f_currentIndexChanged(int) { previewSelectedFile(SV_ENUM_CAMERA_FRONT); }
void MainWindow::on_comb_b_currentIndexChanged(int) { previewSelectedFile(SV_ENUM_CAMERA_BACK); }

// ---------------------------------------------------------------------------------------
// Cancel buttons and resizing

void MainWindow::on_pbtn_fileCancel_clicked() { ui->stackedWidget->setCurrentIndex(0); }
void MainWindow::on_pbtn_fileCancel_2_pressed() { ui->stackedWidget->setCurrentIndex(0); }
void MainWindow::on_ckb_l_clicked() {}

void MainWindow::resizeEvent(QResizeEvent* event) {
    switch (ui->stackedWidget->currentIndex()) {
        case 1: {
            QLabel* const labels[4] = {ui->label_l, ui->label_r, ui->label_f, ui->label_b};
            for (int camera = 0; camera < 4; ++camera) {
                if (!labels[camera]->pixmap(Qt::ReturnByValue).isNull()) {
                    previewSelectedFile(camera);
                }
            }
            break;
        }
        case 3:
            if (!ui->label_Camera->pixmap(Qt::ReturnByValue).isNull()) showEditCamera();
            break;
        case 4:
        case 5:
            showCameraResults();
            break;
        case 6:
            refreshAdjustPage();
            break;
        default:
            break;
    }
    QMainWindow::resizeEvent(event);
}

// ---------------------------------------------------------------------------------------
// Vehicle list and size fields, set up at construction

void MainWindow::initVehicleList() {
    m_vehicleIcons.clear();
    m_vehicleIcons << ":/icon/bus.png" << ":/icon/truck.png" << ":/icon/car.png";
    ui->comb_vehicle->clear();
    for (const QString& icon : m_vehicleIcons) {
        QString name = icon;
        name.remove(".png", Qt::CaseSensitive);
        ui->comb_vehicle->addItem(svapp::fileNameOfPath(name));
    }
}

void MainWindow::initVehicleSizeInputs() {
    ui->groupBox_vehicleSize->hide();
    // Digits, with at most one decimal point between digits; the same for both pages' fields.
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression("^[0-9]+[.]?[0-9]+$"), this);
    for (QLineEdit* field : {ui->lineEdit_vehicleLength, ui->lineEdit_vehicleWidth,
                             ui->lineEdit_vehicleLength_2, ui->lineEdit_vehicleWidth_2}) {
        field->setValidator(validator);
    }
}


// ---------------------------------------------------------------------------------------
// Calibration and result pages

namespace {

// Pages of ui->stackedWidget.
constexpr int kPageMain = 0;
constexpr int kPageInner = 3;
constexpr int kPageFourResults = 4;
constexpr int kPageSixResults = 5;
constexpr int kPageAdjust = 6;

// Output version of the calibration.
constexpr s32 kCaliVersion = 3;

// Texts of the calibration codes; any other code gets a general text (showErrorMessage).
struct ErrorText {
    int code;
    const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {CALI_ERR_SRCIMAGE_ERR_E, "Err:Camera Image Lost"},
    {CALI_ERR_TAGPOINT_LOST_E, "Err:TagPoints Lost"},
    {CALI_ERR_MALLOC_FAILED_E, "Err:Malloc Failed "},
    {CALI_ERR_OPTIMIZE_FAILED_E, "Err:Optimize Failed"},
};

// A record for a view the calibrator fills. The views are R, G, B with rows packed, but the
// calibrator sets only the pixels and the size of most of them: the format is the caller's.
SV_CALI_IMAGE_S calibratorView() {
    SV_CALI_IMAGE_S image{};
    image.s32Channel = 3;
    return image;
}

// View numbers of the 3D view that the adjust arrows select.
constexpr s32 kView3DLeft = 0;
constexpr s32 kView3DRight = 1;
constexpr s32 kView3DFront = 2;
constexpr s32 kView3DBack = 3;

}  // namespace

void MainWindow::startCalibration() {
    CameraFileMap files;
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        const SixCameraRow row = sixCameraRow(camera);
        if (row.combo->count() == 0 || !row.check->isChecked()) continue;
        // A selection that names no file of the camera's list (the combo box still shows an
        // earlier folder's files) leaves the camera out.
        QString path;
        if (!selectedFile(camera, row.combo, &path)) continue;
        files[camera] = path.toLocal8Bit().toStdString();
        LOG(INFO) << "fileName name=" << files[camera];
    }
    LOG(INFO) << "fileName Size=" << files.size();
    if (files.size() <= 4) return;  // refused without a word

    LOG(INFO) << "length:" << m_vehicleLength << " width:" << m_vehicleWidth;
    const s32 version = kCaliVersion;
    const s32 code = SV_CalibrateStart(&files, &version, m_vehicleWidth, m_vehicleLength);
    if (code == SV_SUCCESS) {
        ui->stackedWidget->setCurrentIndex(kPageAdjust);
        refreshAdjustPage();
        return;
    }
    // The calibrator stays after a failed run: the operator can inspect and correct the
    // markers on the camera results and recalibrate.
    showErrorMessage(code);
    showCameraResults();
}

void MainWindow::showErrorMessage(int code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            showMessage(entry.text);
            return;
        }
    }
    showMessage(QString("Err:Calibration Failed (code %1)").arg(code));
}

void MainWindow::showCameraResults() {
    ui->stackedWidget->setCurrentIndex(kPageSixResults);
    for (s32 camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        QLabel* const label = sixResultLabel(camera);
        label->removeEventFilter(this);
        SV_CALI_IMAGE_S image = calibratorView();
        if (SV_CalibrateGetCameraImage(&camera, &image) != SV_SUCCESS) {
            label->clear();  // no earlier calibration's picture for a camera without an image
            continue;
        }
        showImageOnLabel(label, &image);
        label->installEventFilter(this);  // a double click opens the corner editor
    }
}

QLabel* MainWindow::sixResultLabel(int camera) const {
    // Upper row cameras 0, 1, 2, lower row 3, 4, 5, left to right.
    QLabel* const labels[SV_CAMERA_COUNT] = {ui->label_sixcal_f,  ui->label_sixcal_fl,
                                             ui->label_sixcal_fr, ui->label_sixcal_b,
                                             ui->label_sixcal_bl, ui->label_sixcal_br};
    return (camera >= 0 && camera < SV_CAMERA_COUNT) ? labels[camera] : nullptr;
}

int MainWindow::refreshAdjustPage() {
    SV_CALI_IMAGE_S image = calibratorView();
    SV_RECT_S vehicleRect{};
    const s32 code = SV_CalibrateGetResultView(&image, &vehicleRect);
    if (code != SV_SUCCESS) return code;
    std::printf("stVehiclePixSize(x, y, w, h) = (%d, %d, %d, %d)\n", vehicleRect.s32X,
                vehicleRect.s32Y, vehicleRect.s32Width, vehicleRect.s32Height);
    showImageOnLabel(ui->label_result, &image);
    updateVehicleOverlay(vehicleRect, image.s32Width, image.s32Height);
    return SV_SUCCESS;
}

void MainWindow::recalibrate() {
    const s32 code = SV_CalibrateReCalibrate(m_vehicleWidth, m_vehicleLength);
    if (code == SV_SUCCESS) {
        ui->stackedWidget->setCurrentIndex(kPageAdjust);
        refreshAdjustPage();
        return;
    }
    LOG(ERROR) << "SV_CalibrateReCalibrate failed!";
    showErrorMessage(code);
}

void MainWindow::endCalibration() {
    if (m_display3D != nullptr) {
        delete m_display3D;  // its destructor clears the 3D view's global pointer
        m_display3D = nullptr;
    }
    SV_CalibrateDeinit();
    ui->Btn_Calibrate->setEnabled(true);
    ui->stackedWidget->setCurrentIndex(kPageMain);
}

void MainWindow::on_Btn_fok_clicked() { startCalibration(); }
void MainWindow::on_Btn_fok_2_clicked() { startCalibration(); }
void MainWindow::on_Btn_Calibrate_clicked() { startCalibration(); }
void MainWindow::on_btn_process_clicked() { recalibrate(); }
void MainWindow::on_btn_process_sixchn_pressed() { recalibrate(); }
void MainWindow::on_pBt_innerOk_clicked() { showCameraResults(); }
void MainWindow::on_pbtn_adjust_cancel_clicked() { showCameraResults(); }
void MainWindow::on_btn_cal_exit_clicked() { endCalibration(); }
void MainWindow::on_btn_sixcal_exit_pressed() { endCalibration(); }

// ---------------------------------------------------------------------------------------
// Marker corners and camera nudges (page 3)

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (ui == nullptr) return QMainWindow::eventFilter(watched, event);  // being destroyed
    // Moves reach the window only over widgets that track the mouse, which the panel beside
    // the picture and the other pages do not: the magnifier also goes when the pointer leaves
    // the camera label and when the label goes with page 3.
    if (watched == ui->label_Camera &&
        (event->type() == QEvent::Leave || event->type() == QEvent::Hide)) {
        if (m_magnifierLabel != nullptr && m_magnifierLabel->isVisible()) m_magnifierLabel->hide();
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        int camera = -1;
        const int page = ui->stackedWidget->currentIndex();
        if (page == kPageSixResults) {
            for (int i = 0; i < SV_CAMERA_COUNT; ++i) {
                if (watched == sixResultLabel(i)) camera = i;
            }
        } else if (page == kPageFourResults) {
            const QObject* const labels[4] = {ui->label_cal_l, ui->label_cal_r, ui->label_cal_f,
                                              ui->label_cal_b};
            for (int i = 0; i < 4; ++i) {
                if (watched == labels[i]) camera = i;
            }
        }
        if (camera >= 0) {
            ui->stackedWidget->setCurrentIndex(kPageInner);
            m_editCamera = camera;
            ui->comb_p->setCurrentIndex(0);
            showEditCamera();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEditCamera() {
    SV_CALI_IMAGE_S image = calibratorView();
    if (SV_CalibrateGetCameraImage(&m_editCamera, &image) == SV_SUCCESS) {
        showImageOnLabel(ui->label_Camera, &image);
    }
}

int MainWindow::labelToImagePoint(const QPoint& globalPos, QPoint* imagePixel) {
    if (imagePixel == nullptr) return SV_FAILURE;
    const QLabel* label = ui->label_Camera;
    const QPixmap picture = label->pixmap(Qt::ReturnByValue);
    if (picture.isNull()) return SV_FAILURE;

    // The picture is drawn centred in the label (showImageOnLabel).
    QPoint inPicture;
    if (!svapp::labelToPicturePoint(label->size(), picture.size(),
                                    label->mapFromGlobal(globalPos), &inPicture)) {
        return SV_FAILURE;
    }
    s32 imageSize[2] = {0, 0};
    if (SV_CalibrateGetImageSize(&m_editCamera, imageSize) < 0) return SV_FAILURE;
    *imagePixel =
        svapp::pictureToImagePoint(inPicture, picture.size(), QSize(imageSize[0], imageSize[1]));
    return SV_SUCCESS;
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (ui->stackedWidget->currentIndex() != kPageInner) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    QPoint pixel;
    if (labelToImagePoint(event->globalPos(), &pixel) != SV_SUCCESS) return;
    const s32 corner = ui->comb_p->currentIndex();
    const f64 point[2] = {static_cast<f64>(pixel.x()), static_cast<f64>(pixel.y())};
    SV_CALI_IMAGE_S image = calibratorView();
    if (SV_CalibrateSetTagPoint(&m_editCamera, &corner, point, &image) == SV_SUCCESS) {
        showImageOnLabel(ui->label_Camera, &image);  // redrawn with the moved corner
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (ui->stackedWidget->currentIndex() == kPageInner) {
        QPoint pixel;
        if (labelToImagePoint(event->globalPos(), &pixel) == SV_SUCCESS) {
            ui->comb_p->setFocus(Qt::OtherFocusReason);
            const s32 at[2] = {pixel.x(), pixel.y()};
            SV_CALI_IMAGE_S image = calibratorView();
            if (SV_CalibrateGetMagnifier(&m_editCamera, at, &image) == SV_SUCCESS) {
                if (m_magnifierLabel == nullptr) {
                    m_magnifierLabel = new QLabel(this);  // floats over the form
                }
                // Beside the pointer, so that it never covers the pixel it enlarges.
                const QPoint inWindow = mapFromGlobal(event->globalPos());
                m_magnifierLabel->setGeometry(inWindow.x() + 10, inWindow.y(), 100, 100);
                m_magnifierLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
                showImageOnLabel(m_magnifierLabel, &image);
                m_magnifierLabel->show();
                m_magnifierLabel->raise();
                return;
            }
        }
    }
    if (m_magnifierLabel != nullptr && m_magnifierLabel->isVisible()) m_magnifierLabel->hide();
    QMainWindow::mouseMoveEvent(event);
}

double MainWindow::nudgeStep() const { return ui->comb_center_m->currentText().toDouble(); }

void MainWindow::nudgeEditCamera(double zoom, double dx, double dy) {
    const f64 f64Zoom = zoom;
    const f64 f64Dx = dx;
    const f64 f64Dy = dy;
    SV_CALI_IMAGE_S image = calibratorView();
    if (SV_CalibrateAdjustInner(&m_editCamera, &f64Zoom, &f64Dx, &f64Dy, &image) >= 0) {
        showImageOnLabel(ui->label_Camera, &image);
    }
}

void MainWindow::on_tbn_c_up_clicked() { nudgeEditCamera(0.0, 0.0, -nudgeStep()); }
void MainWindow::on_tbn_c_down_clicked() { nudgeEditCamera(0.0, 0.0, nudgeStep()); }
void MainWindow::on_tbn_c_left_clicked() { nudgeEditCamera(0.0, -nudgeStep(), 0.0); }
void MainWindow::on_tbn_c_right_clicked() { nudgeEditCamera(0.0, nudgeStep(), 0.0); }
void MainWindow::on_tbn_c_zoom_out_clicked() { nudgeEditCamera(-nudgeStep(), 0.0, 0.0); }
void MainWindow::on_tbn_c_zoom_in_clicked() { nudgeEditCamera(nudgeStep(), 0.0, 0.0); }

// ---------------------------------------------------------------------------------------
// Vehicle frame (page 6)

void MainWindow::updateVehicleOverlay(const SV_RECT_S& vehicleRect, int birdViewWidth,
                                      int birdViewHeight) {
    LOG(INFO) << "VehicleRect=" << vehicleRect.s32X << ":" << vehicleRect.s32Y << ":"
              << vehicleRect.s32Width << ":" << vehicleRect.s32Height;
    // label_result draws its picture centred; the overlay is placed in the coordinates of the
    // label's parent (page 6) and therefore lives there.
    const QLabel* result = ui->label_result;
    svapp::VehicleOverlayPlacement placement;
    if (!svapp::placeVehicleOverlay(vehicleRect, QSize(birdViewWidth, birdViewHeight),
                                    result->geometry(), result->pixmap(Qt::ReturnByValue).size(),
                                    &placement)) {
        return;
    }
    LOG(INFO) << "pixmap_sx=" << placement.pictureTopLeft.x();
    LOG(INFO) << "pixmap_sy=" << placement.pictureTopLeft.y();
    const QRect overlay = placement.overlay;
    LOG(INFO) << "x=" << overlay.x();
    LOG(INFO) << "y=" << overlay.y();

    const QPixmap vehicle = vehiclePicture(overlay.width(), overlay.height());
    delete m_vehicleLabel;
    m_vehicleLabel = new QLabel(result->parentWidget());
    m_vehicleLabel->setStyleSheet("QLabel{background-color: transparent;}");
    m_vehicleLabel->setGeometry(overlay);
    m_vehicleLabel->setFixedSize(overlay.size());
    m_vehicleLabel->setPixmap(vehicle);
    m_vehicleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The overlay and the 3D view share the lower right of the result: one of them shows.
    if (ui->openGLWidget3D->isHidden()) {
        m_vehicleLabel->show();
    } else {
        m_vehicleLabel->hide();
    }
}

QPixmap MainWindow::vehiclePicture(int width, int height) const {
    const int index = ui->comb_vehicle->currentIndex();
    QPixmap picture;
    if (index >= 0 && index < m_vehicleIcons.size()) picture.load(m_vehicleIcons.at(index));
    if (picture.isNull() || width <= 0 || height <= 0) return QPixmap();
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

int MainWindow::vehicleStep() const {
    return ui->comb_vehicleScaleSize->currentText().toInt(nullptr, 10);
}

bool MainWindow::overlayShown() const {
    return m_vehicleLabel != nullptr && !m_vehicleLabel->isHidden();
}

void MainWindow::stepVehicleSize(int lengthStep, int widthStep) {
    if (!overlayShown()) return;
    QRect next;
    if (!svapp::steppedVehicleOverlay(m_vehicleLabel->geometry(), lengthStep, widthStep, &next)) {
        return;  // a decrease that would empty it
    }

    m_exportAllowed = false;
    const s32 s32LengthStep = lengthStep;
    const s32 s32WidthStep = widthStep;
    const s32 noShift[2] = {0, 0};
    if (SV_CalibrateSetVehicleOffset(&s32LengthStep, &s32WidthStep, noShift) != SV_SUCCESS) {
        return;  // refused: the overlay stays as it is
    }
    const QPixmap vehicle = vehiclePicture(next.width(), next.height());
    m_vehicleLabel->setGeometry(next);
    m_vehicleLabel->setFixedSize(next.size());
    m_vehicleLabel->setPixmap(vehicle);
    m_vehicleLabel->repaint();
}

void MainWindow::shiftVehicleFrame(int dx, int dy, int view3D) {
    if (!overlayShown()) {
        // The overlay is hidden exactly while the 3D container is shown: the arrows turn the
        // 3D view then, and touch neither the calibration nor the export permission.
        if (!ui->openGLWidget3D->isHidden()) SV_Display3D_SetView(view3D);
        return;
    }
    m_exportAllowed = false;
    const s32 zero = 0;
    const s32 shift[2] = {dx, dy};
    SV_CalibrateSetVehicleOffset(&zero, &zero, shift);
    m_vehicleLabel->move(svapp::shiftedVehicleOverlay(m_vehicleLabel->pos(), dx, dy));
    m_vehicleLabel->repaint();
}

void MainWindow::rotateVehicleFrame(bool left) {
    // A click that arrives while a rotation is being processed (through the event loop) is
    // dropped, not queued.
    if (!m_rotateMutex.tryLock()) return;
    const f32 angle =
        svapp::vehicleRotationAngle(ui->comb_vehicleScaleSize->currentText().toDouble());
    if (SV_CalibrateRotateVehicle(left ? angle : -angle) != SV_SUCCESS) {
        LOG(ERROR) << (left ? "Vehicle left rotate failed!" : "Vehicle right rotate failed!");
    } else {
        refreshAdjustPage();  // the overlay is rebuilt from the turned frame
    }
    m_rotateMutex.unlock();
}

void MainWindow::on_pbtn_l_dec_clicked() { stepVehicleSize(-vehicleStep(), 0); }
void MainWindow::on_pbtn_l_add_clicked() { stepVehicleSize(vehicleStep(), 0); }
void MainWindow::on_pbtn_w_dec_clicked() { stepVehicleSize(0, -vehicleStep()); }
void MainWindow::on_pbtn_w_add_clicked() { stepVehicleSize(0, vehicleStep()); }

void MainWindow::on_tbtn_adjust_up_clicked() { shiftVehicleFrame(0, vehicleStep(), kView3DFront); }
void MainWindow::on_tbtn_adjust_left_clicked() {
    shiftVehicleFrame(-vehicleStep(), 0, kView3DLeft);
}
void MainWindow::on_tbtn_adjust_right_clicked() {
    shiftVehicleFrame(vehicleStep(), 0, kView3DRight);
}
void MainWindow::on_tbtn_adjust_down_clicked() {
    shiftVehicleFrame(0, -vehicleStep(), kView3DBack);
}

void MainWindow::on_pbtn_leftRotate_clicked() { rotateVehicleFrame(true); }
void MainWindow::on_pbtn_rightRotate_clicked() { rotateVehicleFrame(false); }

void MainWindow::on_pbtn_vehicleUpdate_clicked() {
    refreshAdjustPage();
    if (m_vehicleLabel != nullptr) m_vehicleLabel->show();
    ui->pbtn_vehicleUpdate->setText("OK");
    m_exportAllowed = true;
}

void MainWindow::on_comb_vehicle_currentIndexChanged(int) { refreshAdjustPage(); }

// ---------------------------------------------------------------------------------------
// Vehicle size fields: page 1's and page 2's set the same members, each pair in the unit of
// its own page's combo box.

int MainWindow::setLineEditText(QLineEdit* lineEdit, const QString& text) {
    if (lineEdit == nullptr) return SV_FAILURE;
    lineEdit->setText(text);
    return SV_SUCCESS;
}

namespace {

// A unit switch (index 0 centimetres, otherwise inches): writes the length field first, then
// the width field; each write runs the field's slot, which reads the value back in the new
// unit.
void showVehicleSize(int unitIndex, int lengthCm, int widthCm, QLineEdit* length,
                     QLineEdit* width) {
    const bool inches = unitIndex != 0;
    length->setText(svapp::vehicleSizeText(lengthCm, inches));
    width->setText(svapp::vehicleSizeText(widthCm, inches));
}

}  // namespace

void MainWindow::on_comboBox_currentIndexChanged(int index) {
    showVehicleSize(index, m_vehicleLength, m_vehicleWidth, ui->lineEdit_vehicleLength,
                    ui->lineEdit_vehicleWidth);
}

void MainWindow::on_lineEdit_vehicleLength_textChanged(const QString& text) {
    m_vehicleLength = svapp::vehicleSizeCentimetres(text, ui->comboBox->currentIndex() != 0);
}

void MainWindow::on_lineEdit_vehicleWidth_textChanged(const QString& text) {
    m_vehicleWidth = svapp::vehicleSizeCentimetres(text, ui->comboBox->currentIndex() != 0);
}

void MainWindow::on_comboBox_2_currentIndexChanged(int index) {
    showVehicleSize(index, m_vehicleLength, m_vehicleWidth, ui->lineEdit_vehicleLength_2,
                    ui->lineEdit_vehicleWidth_2);
}

void MainWindow::on_lineEdit_vehicleLength_2_textChanged(const QString& text) {
    m_vehicleLength = svapp::vehicleSizeCentimetres(text, ui->comboBox_2->currentIndex() != 0);
}

void MainWindow::on_lineEdit_vehicleWidth_2_textChanged(const QString& text) {
    m_vehicleWidth = svapp::vehicleSizeCentimetres(text, ui->comboBox_2->currentIndex() != 0);
}

// ---------------------------------------------------------------------------------------
// Export

void MainWindow::on_pbtn_export_clicked() {
    if (!m_exportAllowed) {
        showMessage(
            "Before exporting the results, please click the 'OK' button to update the latest "
            "calibration parameters\n");
        return;
    }
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Save"), QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return;  // cancelled
    // Only a complete save is a success: any other code means the parameter file or an image
    // is missing.
    if (exportResult(folder) != SV_SUCCESS) {
        showMessage("Save Result Failed\n");
    } else {
        showMessage("Saved Successfully.");
    }
}

int MainWindow::makeImportDir(QString& folder) {
    if (folder.isEmpty()) return SV_FAILURE;
    const QString picked = folder;
    folder = svapp::importFolderName(folder, QDateTime::currentDateTime());
    // The export folder itself is put in place whole by the export (exportfolder.h).
    if (QDir().mkpath(picked)) return SV_SUCCESS;
    folder.clear();
    return SV_FAILURE;
}

int MainWindow::exportResult(const QString& folder) {
    QString exportDir = folder;
    if (makeImportDir(exportDir) != SV_SUCCESS) return SV_FAILURE;
    const std::string paramPath = svapp::paramFileName(exportDir).toLocal8Bit().toStdString();
    std::printf("xmlfilename=%s\n", paramPath.c_str());
    std::fflush(stdout);
    const s32 code = svapp::exportInto(exportDir, [](const std::string& paramFile,
                                                     const std::string& imageFolder) {
        return SV_CalibrateSaveResult(&paramFile, &imageFolder);
    });
    // The 3D view reloads its calibration from the last exported parameter file.
    if (code == SV_SUCCESS) SV_Display3D_SetCalibrationFile(&paramPath);
    return code;
}

// ---------------------------------------------------------------------------------------
// 3D view container

SV_Display3D_Widget* MainWindow::createDisplay3D() {
    if (m_display3D != nullptr) return m_display3D;
    m_display3D = new SV_Display3D_Widget(ui->openGLWidget3D);
    m_display3D->setFocusPolicy(Qt::ClickFocus);
    m_display3D->resize(ui->openGLWidget3D->size());
    return m_display3D;
}

void MainWindow::on_openGLWidget3D_resized() {
    if (m_display3D != nullptr) m_display3D->resize(ui->openGLWidget3D->size());
}
