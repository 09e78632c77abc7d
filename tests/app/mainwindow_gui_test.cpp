// The main window: construction, the by-name connections, the folder scan with its previews,
// the drawing routines, the cancel buttons and the vehicle model bytes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValidator>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "apptest.h"
#include "mainwindow.h"
#include "vehiclemodeldata.h"

namespace {

using apptest::near;
using apptest::shownColor;

// Page 2's widgets by camera 0..5 (left, right, front, back, second left, second right).
const char* const kChecks[6] = {"ckb_fl", "ckb_fr", "ckb_f_2", "ckb_b_2", "ckb_bl", "ckb_br"};
const char* const kCombos[6] = {"comb_fl", "comb_fr", "comb_f_2", "comb_b_2", "comb_bl", "comb_br"};
const char* const kPreviews[6] = {"label_fl", "label_fr", "label_f_2",
                                  "label_b_2", "label_bl", "label_br"};

class MainWindowTest : public apptest::WindowTest {
protected:
    QComboBox* combo(int camera) const { return find<QComboBox>(kCombos[camera]); }
    QCheckBox* check(int camera) const { return find<QCheckBox>(kChecks[camera]); }
    QLabel* preview(int camera) const { return find<QLabel>(kPreviews[camera]); }
    QStringList items(int camera) const {
        QStringList texts;
        for (int i = 0; i < combo(camera)->count(); ++i) texts << combo(camera)->itemText(i);
        return texts;
    }

    // A sub-folder of the test's temporary folder holding the given files, each a JPEG of
    // its own colour (".xml" files get a line of text).
    QString makeFolder(const QString& name, const QStringList& files,
                       const QSize& imageSize = QSize(64, 48)) {
        const QString dir = folder_.filePath(name);
        EXPECT_TRUE(QDir().mkpath(dir));
        for (int i = 0; i < files.size(); ++i) {
            const QString path = dir + "/" + files[i];
            if (files[i].endsWith(".xml")) {
                QFile xml(path);
                EXPECT_TRUE(xml.open(QIODevice::WriteOnly));
                xml.write("<?xml version=\"1.0\"?>\n<opencv_storage/>\n");
            } else {
                apptest::writeJpeg(path, colorOf(files[i]), imageSize.width(),
                                   imageSize.height());
            }
        }
        return dir;
    }
    // A distinct colour per file name, so a preview shows which file it is.
    static QColor colorOf(const QString& file) {
        const uint hash = qHash(file);
        return QColor(40 + hash % 180, 40 + (hash / 180) % 180, 40 + (hash / 32400) % 180);
    }

    // Picks dir in the folder dialog of "Open a File" (an empty dir cancels it).
    void chooseFolder(const QString& dir) {
        apptest::ModalAnswerer answerer({dir});
        find<QPushButton>("Btn_file")->click();
        EXPECT_EQ(answerer.foldersAsked(), 1);
    }
};

TEST_F(MainWindowTest, StartsOnPageZeroWithTheVehicleListAndCalibrateDisabled) {
    EXPECT_EQ(g_pMainWindow, window_.get());
    EXPECT_EQ(page(), 0);
    EXPECT_FALSE(find<QPushButton>("Btn_Calibrate")->isEnabled());
    EXPECT_TRUE(find<QOpenGLWidget>("openGLWidget3D")->isHidden());
    EXPECT_TRUE(find<QGroupBox>("groupBox_vehicleSize")->isHidden());
    QComboBox* vehicles = find<QComboBox>("comb_vehicle");
    ASSERT_EQ(vehicles->count(), 3);
    EXPECT_EQ(vehicles->itemText(0), "bus");
    EXPECT_EQ(vehicles->itemText(1), "truck");
    EXPECT_EQ(vehicles->itemText(2), "car");
    // The form's title stays until the start-up code replaces it.
    EXPECT_EQ(window_->windowTitle(), "Tarnwick");

    // The size fields of pages 1 and 2 take digits with at most one decimal point between
    // digits.
    for (const char* name : {"lineEdit_vehicleLength", "lineEdit_vehicleWidth",
                             "lineEdit_vehicleLength_2", "lineEdit_vehicleWidth_2"}) {
        const QValidator* validator = find<QLineEdit>(name)->validator();
        ASSERT_NE(validator, nullptr) << name;
        struct Case {
            QString text;
            QValidator::State state;
        };
        for (const Case& c : {Case{"450", QValidator::Acceptable},
                              Case{"12.5", QValidator::Acceptable},
                              Case{"1a", QValidator::Invalid}, Case{"1.2.3", QValidator::Invalid}}) {
            QString text = c.text;
            int pos = 0;
            EXPECT_EQ(validator->validate(text, pos), c.state) << name << " " << c.text.toStdString();
        }
    }
}

// Every slot on_<object>_<signal> finds exactly one object of that name with that signal.
// (A slot that finds none also makes connectSlotsByName warn, which fails the test through
// the message handler of apptest.h.)
TEST_F(MainWindowTest, EverySlotFindsItsWidgetAndSignal) {
    const QMetaObject* meta = window_->metaObject();
    ASSERT_EQ(meta, &MainWindow::staticMetaObject);
    int slotCount = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod slot = meta->method(i);
        const QString name = QString::fromLatin1(slot.name());
        if (!name.startsWith("on_")) continue;
        ++slotCount;
        const int split = name.lastIndexOf('_');
        const QString objectName = name.mid(3, split - 3);
        const QString signalName = name.mid(split + 1);
        const QList<QObject*> objects = window_->findChildren<QObject*>(objectName);
        ASSERT_EQ(objects.size(), 1) << name.toStdString();
        const QMetaObject* objectMeta = objects.front()->metaObject();
        bool found = false;
        for (int s = 0; s < objectMeta->methodCount(); ++s) {
            const QMetaMethod signal = objectMeta->method(s);
            if (signal.methodType() == QMetaMethod::Signal && signal.name() == signalName &&
                signal.parameterTypes() == slot.parameterTypes()) {
                found = true;
            }
        }
        EXPECT_TRUE(found) << name.toStdString();
    }
    EXPECT_EQ(slotCount, 45);
}

// The guard itself: a slot that names no object makes the running test fail.
class StraySlot : public QObject {
    Q_OBJECT
private slots:
    void on_noSuchButton_clicked() {}
};

TEST(ByNameConnectionGuard, FailsTheTestOnANameWithoutObject) {
    apptest::application();
    StraySlot stray;
    EXPECT_NONFATAL_FAILURE(QMetaObject::connectSlotsByName(&stray), "connectSlotsByName");
}

TEST_F(MainWindowTest, SixCameraFolderFillsEveryCameraAndPreviewsEachFile) {
    const QStringList files = {"car_f.jpg", "car_b.jpg", "car_l.jpg", "car_r.jpg",
                               "car_l2.jpg", "car_r2.jpg", "car.xml"};
    const QString dir = makeFolder("six", files, QSize(1280, 720));
    chooseFolder(dir);

    EXPECT_EQ(page(), 2);
    EXPECT_FALSE(find<QPushButton>("Btn_Calibrate")->isEnabled());
    const char* const expected[6] = {"car_l.jpg", "car_r.jpg", "car_f.jpg",
                                     "car_b.jpg", "car_l2.jpg", "car_r2.jpg"};
    for (int camera = 0; camera < 6; ++camera) {
        SCOPED_TRACE(expected[camera]);
        EXPECT_EQ(items(camera), QStringList{expected[camera]});
        EXPECT_EQ(combo(camera)->currentIndex(), 0);
        EXPECT_TRUE(check(camera)->isChecked());
        EXPECT_FALSE(check(camera)->isEnabled());
        EXPECT_TRUE(near(shownColor(preview(camera)), colorOf(expected[camera])));
        EXPECT_EQ(MainWindowTestPeer::fileList(*window_, camera),
                  QStringList{dir + "/" + expected[camera]});
    }
    EXPECT_EQ(MainWindowTestPeer::fileList(*window_, 6), QStringList{dir + "/car.xml"});
    // The previews fill their labels' width: the layout had sized the labels when page 2
    // came up and the previews were drawn.
    for (int camera = 0; camera < 6; ++camera) {
        EXPECT_GT(preview(camera)->width(), 200) << camera;
        EXPECT_EQ(preview(camera)->pixmap(Qt::ReturnByValue).width(), preview(camera)->width())
            << camera;
    }
}

// Which list a file name lands in: the first name part it contains, in the order
// _f.jpg, _b.jpg, _l.jpg, _r.jpg, .xml, _l2.jpg, _r2.jpg, case-sensitive; folders are skipped.
TEST_F(MainWindowTest, AssignsFilesByTheFirstNamePartTheyContain) {
    struct Case {
        const char* file;
        int list;  // -1: ignored
    };
    const Case cases[] = {
        {"x_l2.jpg", 4},     {"x_r2.jpg", 5},     {"a_f.jpg.xml", 2}, {"X_F.JPG", -1},
        {"y_l.jpg", 0},      {"y_r.jpg", 1},      {"y_b.jpg", 3},     {"notes.xml", 6},
        {"y_b.jpg.bak", 3}, {"plain.jpg", -1},   {"b_l.jpg_r.jpg", 0},
    };
    QStringList files;
    for (const Case& c : cases) files << c.file;
    const QString dir = makeFolder("names", files);
    ASSERT_TRUE(QDir(dir).mkdir("a_f.jpg"));  // a folder whose name has a part
    chooseFolder(dir);

    ASSERT_EQ(page(), 2);
    for (int list = 0; list < 7; ++list) {
        QStringList expected;
        for (const Case& c : cases) {
            if (c.list == list) expected << dir + "/" + c.file;
        }
        expected.sort(Qt::CaseSensitive);
        EXPECT_EQ(MainWindowTestPeer::fileList(*window_, list), expected) << "list " << list;
    }
}

TEST_F(MainWindowTest, SortsEachListAndSelectsAndPreviewsTheLastFile) {
    // The folder listing ignores case; each camera's list is in plain, case-sensitive order.
    const QString dir =
        makeFolder("sorted", {"c_f.jpg", "b_f.jpg", "a_f.jpg", "B_f.jpg", "k_l.jpg", "k_r.jpg"});
    chooseFolder(dir);

    ASSERT_EQ(page(), 2);
    EXPECT_EQ(items(SV_ENUM_CAMERA_FRONT),
              (QStringList{"B_f.jpg", "a_f.jpg", "b_f.jpg", "c_f.jpg"}));
    EXPECT_EQ(combo(SV_ENUM_CAMERA_FRONT)->currentIndex(), 3);
    EXPECT_TRUE(near(shownColor(preview(SV_ENUM_CAMERA_FRONT)), colorOf("c_f.jpg")));
    // Cameras without files: nothing listed, nothing ticked, nothing previewed.
    for (int camera : {3, 4, 5}) {
        EXPECT_EQ(combo(camera)->count(), 0);
        EXPECT_FALSE(check(camera)->isChecked());
        EXPECT_TRUE(preview(camera)->pixmap(Qt::ReturnByValue).isNull());
    }
    // Choosing another file previews it.
    combo(SV_ENUM_CAMERA_FRONT)->setCurrentIndex(1);
    EXPECT_TRUE(near(shownColor(preview(SV_ENUM_CAMERA_FRONT)), colorOf("a_f.jpg")));
}

TEST_F(MainWindowTest, TwoCamerasStayOnPageZeroAndTheSameFolderAgainShowsPageTwoUnscanned) {
    const QString dir = makeFolder("two", {"p_f.jpg", "p_b.jpg"});
    chooseFolder(dir);
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no message
    EXPECT_EQ(combo(SV_ENUM_CAMERA_FRONT)->count(), 0);
    EXPECT_EQ(MainWindowTestPeer::fileList(*window_, SV_ENUM_CAMERA_FRONT).size(), 1);

    // A file added since is not seen: the folder is not scanned again.
    apptest::writeJpeg(dir + "/p_l.jpg", Qt::green);
    chooseFolder(dir);
    EXPECT_EQ(page(), 2);
    EXPECT_TRUE(MainWindowTestPeer::fileList(*window_, SV_ENUM_CAMERA_LEFT).isEmpty());
    EXPECT_EQ(combo(SV_ENUM_CAMERA_LEFT)->count(), 0);
}

TEST_F(MainWindowTest, TheSameSixCameraFolderAgainKeepsTheComboBoxes) {
    const QString dir = makeFolder("again", {"a_f.jpg", "b_f.jpg", "a_l.jpg", "a_r.jpg"});
    chooseFolder(dir);
    ASSERT_EQ(page(), 2);
    combo(SV_ENUM_CAMERA_FRONT)->setCurrentIndex(0);
    find<QPushButton>("pbtn_fileCancel_2")->click();
    ASSERT_EQ(page(), 0);

    chooseFolder(dir);
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(items(SV_ENUM_CAMERA_FRONT), (QStringList{"a_f.jpg", "b_f.jpg"}));
    EXPECT_EQ(combo(SV_ENUM_CAMERA_FRONT)->currentIndex(), 0);  // the operator's choice stays
}

// After a scan that was not shown (two cameras or fewer), picking that folder again shows
// page 2 with an earlier folder's names: such a selection names no file of the lists, so the
// preview shows nothing rather than another file or reading past the list.
TEST_F(MainWindowTest, ASelectionThatNamesNoListedFileShowsNothing) {
    const QString first = makeFolder("first", {"a_f.jpg", "b_f.jpg", "c_f.jpg", "a_l.jpg", "a_r.jpg"});
    chooseFolder(first);
    ASSERT_EQ(page(), 2);
    find<QPushButton>("pbtn_fileCancel_2")->click();
    const QString second = makeFolder("second", {"z_f.jpg", "z_b.jpg"});
    chooseFolder(second);
    ASSERT_EQ(page(), 0);
    chooseFolder(second);
    ASSERT_EQ(page(), 2);
    ASSERT_EQ(items(SV_ENUM_CAMERA_FRONT), (QStringList{"a_f.jpg", "b_f.jpg", "c_f.jpg"}));

    const qint64 before = preview(SV_ENUM_CAMERA_FRONT)->pixmap(Qt::ReturnByValue).cacheKey();
    for (int index : {0, 1, 2}) {  // 0 names "a_f.jpg" against z_f.jpg; 1 and 2 lie past the list
        combo(SV_ENUM_CAMERA_FRONT)->setCurrentIndex(index);
        EXPECT_EQ(preview(SV_ENUM_CAMERA_FRONT)->pixmap(Qt::ReturnByValue).cacheKey(), before)
            << "index " << index;
    }
}

TEST_F(MainWindowTest, CancelledDialogChangesNothingButDisablesCalibrate) {
    QPushButton* calibrate = find<QPushButton>("Btn_Calibrate");
    calibrate->setEnabled(true);
    chooseFolder(QString());
    EXPECT_FALSE(calibrate->isEnabled());
    EXPECT_EQ(page(), 0);
}

TEST_F(MainWindowTest, AnUnreadableImageLeavesItsPreviewEmpty) {
    const QString dir = makeFolder("broken", {"a_l.jpg", "a_r.jpg"});
    QFile broken(dir + "/a_f.jpg");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    chooseFolder(dir);
    ASSERT_EQ(page(), 2);
    EXPECT_EQ(items(SV_ENUM_CAMERA_FRONT), QStringList{"a_f.jpg"});
    EXPECT_TRUE(preview(SV_ENUM_CAMERA_FRONT)->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_FALSE(preview(SV_ENUM_CAMERA_LEFT)->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(MainWindowTest, CancelButtonsReturnToPageZero) {
    QStackedWidget* pages = find<QStackedWidget>("stackedWidget");
    pages->setCurrentIndex(1);
    find<QPushButton>("pbtn_fileCancel")->click();
    EXPECT_EQ(page(), 0);
    pages->setCurrentIndex(2);
    QTest::mousePress(find<QPushButton>("pbtn_fileCancel_2"), Qt::LeftButton);  // on press
    EXPECT_EQ(page(), 0);
    QTest::mouseRelease(find<QPushButton>("pbtn_fileCancel_2"), Qt::LeftButton);
}

// Drawn size for an image on a label: width capped by the label (never enlarged), height from
// the aspect ratio in integer arithmetic, capped by the label (then stretched).
TEST_F(MainWindowTest, ShowImageOnLabelScalesToTheLabel) {
    struct Case {
        int imageWidth, imageHeight, labelWidth, labelHeight, drawnWidth, drawnHeight;
    };
    const Case cases[] = {
        {1920, 1080, 600, 300, 600, 300},  // 600 * 1080 / 1920 = 337, capped at 300
        {1920, 1080, 600, 400, 600, 337},
        {320, 240, 600, 400, 320, 240},    // smaller than the label: drawn as it is
        {1280, 720, 900, 700, 900, 506},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.imageWidth << "x" << c.imageHeight << " on "
                                        << c.labelWidth << "x" << c.labelHeight);
        std::vector<u8> pixels(static_cast<std::size_t>(c.imageWidth) * c.imageHeight * 3);
        for (std::size_t i = 0; i < pixels.size(); i += 3) {
            pixels[i] = 200;  // R
            pixels[i + 1] = 40;
            pixels[i + 2] = 10;
        }
        SV_CALI_IMAGE_S image{};
        image.pu8Data = pixels.data();
        image.s32Channel = 3;
        image.s32Width = c.imageWidth;
        image.s32Height = c.imageHeight;
        QLabel label;
        label.resize(c.labelWidth, c.labelHeight);
        MainWindowTestPeer::showImageOnLabel(*window_, &label, &image);

        const QPixmap shown = label.pixmap(Qt::ReturnByValue);
        EXPECT_EQ(shown.size(), QSize(c.drawnWidth, c.drawnHeight));
        EXPECT_TRUE(near(shownColor(&label), QColor(200, 40, 10), 0));  // R, G, B order kept
        EXPECT_EQ(label.alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        // The height stays fixed, the width may follow the layout again.
        EXPECT_EQ(label.minimumHeight(), c.labelHeight);
        EXPECT_EQ(label.maximumHeight(), c.labelHeight);
        EXPECT_EQ(label.minimumWidth(), 10);
        EXPECT_EQ(label.maximumWidth(), 10000);
    }
}

TEST_F(MainWindowTest, ShowMessageIsAModalBoxWithACloseButton) {
    QString title, text, button;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        ASSERT_EQ(box->buttons().size(), 1);
        button = box->buttons().front()->text();
        box->buttons().front()->click();
    });
    MainWindowTestPeer::showMessage(*window_, "Err:TagPoints Lost");
    EXPECT_EQ(title, "Calibrate Result");
    EXPECT_EQ(text, "Err:TagPoints Lost");
    EXPECT_EQ(button, "Close");
}

// The vehicle model bytes reach the 3D view only while the window exists.
TEST(VehicleModelData, OnlyWhileTheWindowExists) {
    apptest::application();
    char* data = nullptr;
    int length = 0;
    ASSERT_EQ(g_pMainWindow, nullptr);
    EXPECT_EQ(GetVehicleModelData(&data, &length), -1);
    EXPECT_EQ(data, nullptr);

    QFile resource(":/icon/BUS.dae");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray expected = resource.readAll();

    {
        MainWindow window;
        ASSERT_EQ(GetVehicleModelData(&data, &length), 0);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(QByteArray(data, length), expected);
        EXPECT_EQ(std::strncmp(data, "<?xml", 5), 0);

        // An existing buffer is never overwritten.
        char* const kept = data;
        length = 7;
        EXPECT_EQ(GetVehicleModelData(&data, &length), -1);
        EXPECT_EQ(data, kept);
        EXPECT_EQ(length, 7);
        delete[] data;
        data = nullptr;

        EXPECT_EQ(window.loadVehicleData(nullptr, &length), -1);
    }
    // The window is gone: nobody may reach it any more.
    EXPECT_EQ(g_pMainWindow, nullptr);
    EXPECT_EQ(GetVehicleModelData(&data, &length), -1);
    EXPECT_EQ(data, nullptr);
}

}  // namespace

#include "mainwindow_gui_test.moc"
