// Image files by camera: the list a file name lands in, the order of a list, the number of
// cameras with files, and the selection that names an entry of a list.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "camerafiles.h"
#include "svcommon.h"

namespace {

using svapp::fileListOfName;
using svapp::selectedFileOf;

// The first of _f.jpg, _b.jpg, _l.jpg, _r.jpg, .xml, _l2.jpg, _r2.jpg that the name contains
// wins, case-sensitive.
TEST(CameraFiles, AFileNameLandsInTheListOfTheFirstPartItContains) {
    struct Case {
        const char* name;
        int list;  // -1: ignored
    };
    const Case cases[] = {
        {"car_l.jpg", 0},      {"car_r.jpg", 1},     {"car_f.jpg", 2},   {"car_b.jpg", 3},
        {"car_l2.jpg", 4},     {"car_r2.jpg", 5},    {"car.xml", 6},     {"_f.jpg", 2},
        {"a_f.jpg.xml", 2},    // "_f.jpg" is tested before ".xml"
        {"a_l2.jpg.xml", 6},   // ".xml" before "_l2.jpg"
        {"b_l.jpg_r.jpg", 0},  // "_l.jpg" before "_r.jpg"
        {"x_r2.jpg_b.jpg", 3}, {"y_b.jpg.bak", 3},   {"notes.xml.txt", 6},
        {"X_F.JPG", -1},       {"car_L.jpg", -1},    {"car.XML", -1},    {"plain.jpg", -1},
        {"car_f.jpeg", -1},    {"carf.jpg", -1},     {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(fileListOfName(c.name), c.list) << c.name;
}

// Plain string order of the paths, upper case before lower case; the folder listing had
// ignored case.
TEST(CameraFiles, AListIsSortedCaseSensitively) {
    struct Case {
        QStringList list;
        QStringList sorted;
    };
    const Case cases[] = {
        {{"/d/c_f.jpg", "/d/b_f.jpg", "/d/a_f.jpg", "/d/B_f.jpg"},
         {"/d/B_f.jpg", "/d/a_f.jpg", "/d/b_f.jpg", "/d/c_f.jpg"}},
        {{"/d/a_f.jpg", "/D/z_f.jpg"}, {"/D/z_f.jpg", "/d/a_f.jpg"}},
        {{"/d/x_f.jpg"}, {"/d/x_f.jpg"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QStringList list = c.list;
        svapp::sortFileList(list);
        EXPECT_EQ(list, c.sorted) << c.list.join(' ').toStdString();
    }
}

TEST(CameraFiles, OnlyTheSixCameraListsCountAsCameras) {
    QStringList lists[svapp::kFileListCount];
    EXPECT_EQ(svapp::camerasWithFiles(lists), 0);
    lists[svapp::kXmlFileList] << "/d/a.xml" << "/d/b.xml";
    EXPECT_EQ(svapp::camerasWithFiles(lists), 0);
    lists[SV_ENUM_CAMERA_FRONT] << "/d/a_f.jpg" << "/d/b_f.jpg";
    lists[SV_ENUM_CAMERA_EXTEND2] << "/d/a_r2.jpg";
    EXPECT_EQ(svapp::camerasWithFiles(lists), 2);
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) lists[camera] << "/d/x.jpg";
    EXPECT_EQ(svapp::camerasWithFiles(lists), 6);
}

// A selection names an entry only when its index lies in the list and the text shown there
// is that entry's file name; otherwise the path is left as it was.
TEST(CameraFiles, ASelectionNamesAnEntryOnlyWhenItsTextMatches) {
    const QStringList files = {"/d/a_f.jpg", "/d/b_f.jpg", "/d/sub/c_f.jpg"};
    struct Case {
        int index;
        const char* itemText;
        const char* path;  // null: no entry
    };
    const Case cases[] = {
        {0, "a_f.jpg", "/d/a_f.jpg"},
        {1, "b_f.jpg", "/d/b_f.jpg"},
        {2, "c_f.jpg", "/d/sub/c_f.jpg"},
        {-1, "", nullptr},           // a combo box being filled
        {3, "d_f.jpg", nullptr},     // past the list
        {0, "z_f.jpg", nullptr},     // another folder's file at that index
        {1, "a_f.jpg", nullptr},
        {0, "/d/a_f.jpg", nullptr},  // the text is a file name, not a path
        {0, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.itemText);
        QString path = "kept";
        EXPECT_EQ(selectedFileOf(files, c.index, c.itemText, &path), c.path != nullptr);
        EXPECT_EQ(path, c.path != nullptr ? QString(c.path) : QString("kept"));
        EXPECT_EQ(selectedFileOf(files, c.index, c.itemText, nullptr), c.path != nullptr);
    }
    EXPECT_FALSE(selectedFileOf(QStringList(), 0, "a_f.jpg", nullptr));
}

}  // namespace
