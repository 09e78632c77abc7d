// The export's names: the time-stamped folder inside the picked folder and the parameter file
// inside that.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

#include "exportfolder.h"

namespace {

QDateTime at(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

TEST(ExportFolder, TheExportFolderIsImportAndTheTimeStampInsideThePickedFolder) {
    struct Case {
        QString folder;
        QDateTime when;
        QString name;
    };
    const QDateTime april = at(2022, 4, 7, 13, 5, 9);
    const Case cases[] = {
        {"D:/out", april, "D:/out/import20220407130509"},
        {"D:/", april, "D:/import20220407130509"},  // no second "/"
        {"/data/run 1/", april, "/data/run 1/import20220407130509"},
        {"relative", april, "relative/import20220407130509"},
        {"/e", at(2023, 12, 31, 0, 0, 0), "/e/import20231231000000"},
        {"/e", at(2022, 4, 7, 23, 59, 59), "/e/import20220407235959"},  // hours 00 to 23
        {"/e", at(2001, 2, 3, 4, 5, 6), "/e/import20010203040506"},
        {"", april, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svapp::importFolderName(c.folder, c.when), c.name) << c.folder.toStdString();
    }
}

// The time stamp keeps its ASCII digits whatever the default locale (the one QLocale() gives;
// the process's system locale is what the environment sets before the start).
TEST(ExportFolder, TheTimeStampIsTheSameInEveryLocale) {
    const QLocale previous;
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    const QDateTime when = at(2022, 4, 7, 13, 5, 9);
    ASSERT_NE(arabic.toString(when, "yyyyMMddhhmmss"), "20220407130509")
        << "the locale writes ASCII digits: no test";
    QLocale::setDefault(arabic);
    const QString name = svapp::importFolderName("/e", when);
    QLocale::setDefault(previous);
    EXPECT_EQ(name, "/e/import20220407130509");
}

TEST(ExportFolder, TheParameterFileCarriesTheFoldersTimeStamp) {
    struct Case {
        QString folder;
        QString file;
    };
    const Case cases[] = {
        {"D:/out/import20220407130509", "D:/out/import20220407130509/caliresult20220407130509.xml"},
        {"/exports/2024/import20231231000000",
         "/exports/2024/import20231231000000/caliresult20231231000000.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svapp::paramFileName(c.folder), c.file) << c.folder.toStdString();
    }
    const QString folder = svapp::importFolderName("D:/", at(2022, 4, 7, 13, 5, 9));
    EXPECT_EQ(svapp::paramFileName(folder), "D:/import20220407130509/caliresult20220407130509.xml");
}

}  // namespace
