#include "mainwindow.h"

#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QResizeEvent>

#include <glog/logging.h>

#include <climits>
#include <new>
#include <string>

#include "svcalibrator.h"
#include "svimage.h"
#include "ui_mainwindow.h"
#include "vehiclemodeldata.h"

MainWindow* g_pMainWindow = nullptr;

namespace {

// Index of the ".xml" list in m_fileLists, after the six camera lists.
constexpr int kXmlList = 6;

// Name parts that assign a file to a list, tested in this order on the file name; the first
// part that the name contains wins (so "a_f.jpg.xml" is a front image).
struct NamePart {
    const char* part;
    int list;
};
constexpr NamePart kNameParts[] = {
    {"_f.jpg", SV_ENUM_CAMERA_FRONT},    {"_b.jpg", SV_ENUM_CAMERA_BACK},
    {"_l.jpg", SV_ENUM_CAMERA_LEFT},     {"_r.jpg", SV_ENUM_CAMERA_RIGHT},
    {".xml", kXmlList},                  {"_l2.jpg", SV_ENUM_CAMERA_EXTEND1},
    {"_r2.jpg", SV_ENUM_CAMERA_EXTEND2},
};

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
    clearFileLists();

    m_vehicleLabel = nullptr;
    m_magnifierLabel = nullptr;
    ui->Btn_Calibrate->setEnabled(false);

    g_pMainWindow = this;
    ui->openGLWidget3D->hide();

    m_vehicleWidth = 0;
    m_vehicleLength = 0;
    m_exportAllowed = false;

    initVehicleList();
    initVehicleSizeInputs();

    m_display3D = nullptr;
    ui->stackedWidget->setCurrentIndex(0);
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
    const int width = qMin(pixmap.width(), label->width());
    const int height = qMin(static_cast<int>(static_cast<qint64>(width) * pixmap.height() /
                                             pixmap.width()),
                            label->height());
    const QPixmap scaled =
        pixmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);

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
    int cameras = 0;
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        if (!m_fileLists[camera].isEmpty()) ++cameras;
    }
    if (cameras > 2) {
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
        const QString name = entry.fileName();
        for (const NamePart& namePart : kNameParts) {
            if (name.contains(QLatin1String(namePart.part), Qt::CaseSensitive)) {
                m_fileLists[namePart.list].append(entry.filePath());
                break;
            }
        }
    }
    sortFileLists();
}

void MainWindow::sortFileLists() {
    for (QStringList& list : m_fileLists) {
        if (list.size() > 1) list.sort(Qt::CaseSensitive);
    }
}

void MainWindow::fillSixChannelCombos() {
    disableSixCameraChecks();

    // Per camera: check box, combo box and the preview slot it drives. The front and back
    // combo boxes of this page share their slots with page 1's comb_f and comb_b.
    struct Row {
        QCheckBox* check;
        QComboBox* combo;
        const char* slot;
    };
    const Row rows[SV_CAMERA_COUNT] = {
        {ui->ckb_fl, ui->comb_fl, SLOT(on_comb_fl_currentIndexChanged(int))},
        {ui->ckb_fr, ui->comb_fr, SLOT(on_comb_fr_currentIndexChanged(int))},
        {ui->ckb_f_2, ui->comb_f_2, SLOT(on_comb_f_currentIndexChanged(int))},
        {ui->ckb_b_2, ui->comb_b_2, SLOT(on_comb_b_currentIndexChanged(int))},
        {ui->ckb_bl, ui->comb_bl, SLOT(on_comb_bl_currentIndexChanged(int))},
        {ui->ckb_br, ui->comb_br, SLOT(on_comb_br_currentIndexChanged(int))},
    };

    // Refill without previews, then wire each pair exactly once. String-based disconnects
    // also remove the connections made by name.
    for (const Row& row : rows) {
        disconnect(row.combo, SIGNAL(currentIndexChanged(int)), this, row.slot);
        row.combo->clear();
        row.combo->setCurrentIndex(-1);
    }
    for (const Row& row : rows) {
        connect(row.combo, SIGNAL(currentIndexChanged(int)), this, row.slot);
    }

    // Selecting the last index while items are still being added makes the combo box report
    // -1 in between; the preview ignores that, and the last file ends up previewed.
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        const QStringList& files = m_fileLists[camera];
        if (files.isEmpty()) continue;
        for (const QString& path : files) {
            rows[camera].combo->addItem(path.section('/', -1));
            rows[camera].combo->setCurrentIndex(files.size() - 1);
            rows[camera].check->setChecked(true);
        }
    }
}

bool MainWindow::selectedFile(int camera, const QComboBox* combo, QString* path) const {
    if (camera < 0 || camera >= SV_CAMERA_COUNT || combo == nullptr) return false;
    const QStringList& files = m_fileLists[camera];
    const int index = combo->currentIndex();
    if (index < 0 || index >= files.size()) return false;
    // After a second pick of a folder whose scan was not shown, the combo box can still list
    // an earlier folder's files: its text must name the entry.
    if (files.at(index).section('/', -1) != combo->itemText(index)) return false;
    if (path != nullptr) *path = files.at(index);
    return true;
}

void MainWindow::previewFile(int camera, QComboBox* combo, QLabel* label) {
    QString path;
    if (!selectedFile(camera, combo, &path)) return;  // nothing selected: show nothing
    const std::string localPath = path.toLocal8Bit().toStdString();
    SV_CALI_IMAGE_S image;
    if (SV_LoadImageFile(&localPath, &image) != SV_SUCCESS) return;  // label stays as it was
    showImageOnLabel(label, &image);
    SV_FreeImage(&image);
}

void MainWindow::previewSelectedFile(int camera) {
    QComboBox* const combos[SV_CAMERA_COUNT] = {ui->comb_fl,  ui->comb_fr, ui->comb_f_2,
                                                ui->comb_b_2, ui->comb_bl, ui->comb_br};
    QLabel* const labels[SV_CAMERA_COUNT] = {ui->label_fl,  ui->label_fr, ui->label_f_2,
                                             ui->label_b_2, ui->label_bl, ui->label_br};
    if (camera < 0 || camera >= SV_CAMERA_COUNT) return;
    previewFile(camera, combos[camera], labels[camera]);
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
    for (QCheckBox* check :
         {ui->ckb_fl, ui->ckb_fr, ui->ckb_f_2, ui->ckb_b_2, ui->ckb_bl, ui->ckb_br}) {
        check->setEnabled(false);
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
        ui->comb_vehicle->addItem(name.section('/', -1));
    }
}

void MainWindow::initVehicleSizeInputs() {
    ui->groupBox_vehicleSize->hide();
    // Digits, with at most one decimal point between digits.
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression("^[0-9]+[.]?[0-9]+$"), this);
    ui->lineEdit_vehicleLength->setValidator(validator);
    ui->lineEdit_vehicleWidth->setValidator(validator);
}

// ---------------------------------------------------------------------------------------
// Declared here, built with the calibration flow (result pages, corner editor, vehicle
// frame, export, 3D view container).

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // filled by the calibration flow
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // filled by the calibration flow
    QMainWindow::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    // filled by the calibration flow
    QMainWindow::mouseMoveEvent(event);
}

void MainWindow::showCameraResults() {
    // filled by the calibration flow
}

int MainWindow::refreshAdjustPage() {
    // filled by the calibration flow
    return SV_FAILURE;
}

void MainWindow::showEditCamera() {
    // filled by the calibration flow
}

void MainWindow::on_Btn_fok_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_Btn_fok_2_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_pbtn_l_dec_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_pbtn_l_add_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_pbtn_w_dec_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_pbtn_w_add_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbtn_adjust_up_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbtn_adjust_left_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbtn_adjust_right_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbtn_adjust_down_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_pbtn_vehicleUpdate_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_pbtn_adjust_cancel_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_pbtn_export_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_pBt_innerOk_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_btn_process_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbn_c_up_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbn_c_left_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbn_c_right_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbn_c_down_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbn_c_zoom_out_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_tbn_c_zoom_in_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_btn_cal_exit_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_Btn_Calibrate_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_comb_vehicle_currentIndexChanged(int) {
    // filled by the calibration flow
}
void MainWindow::on_openGLWidget3D_resized() {
    // filled by the calibration flow
}
void MainWindow::on_pbtn_leftRotate_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_pbtn_rightRotate_clicked() {
    // filled by the calibration flow
}
void MainWindow::on_comboBox_currentIndexChanged(int) {
    // filled by the calibration flow
}
void MainWindow::on_lineEdit_vehicleLength_textChanged(const QString&) {
    // filled by the calibration flow
}
void MainWindow::on_lineEdit_vehicleWidth_textChanged(const QString&) {
    // filled by the calibration flow
}
void MainWindow::on_btn_process_sixchn_pressed() {
    // filled by the calibration flow
}
void MainWindow::on_btn_sixcal_exit_pressed() {
    // filled by the calibration flow
}
