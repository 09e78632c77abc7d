// The export's names (the time-stamped folder inside the picked folder and the parameter file
// inside that) and the window's export that puts that folder in place whole: killed at any
// step, two at once, and within the same second as the previous one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exportfolder.h"
#include "kill_at_step.h"
#include "svcommon.h"
#include "svstagedfiles.h"
#include "svstagedfiles_internal.h"
#include "temp_dir.h"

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

// ---------------------------------------------------------------------------------------
// The window's export (svapp::exportInto), with a save that writes as the flat save does
// (every file staged, then all committed) files that each hold the export's tag.

namespace fs = std::filesystem;
using svtest::ReadText;
using svtest::TempDir;
using svtest::WriteText;

const std::string kStamp = "20240102030405";
const std::string kLaterStamp = "20240102030409";

std::vector<std::string> exportFiles(const std::string& stamp) {
    std::vector<std::string> files;
    EXPECT_TRUE(svapp::exportFolderFiles("import" + stamp, &files));
    return files;
}

// Writes the export's files into folder, the parameter file at param, each holding tag and
// its name.
int taggedSave(const std::string& tag, const std::string& param, const std::string& folder) {
    ISV_StagedFiles files;
    const std::string paramName = param.substr(param.rfind('/') + 1);
    for (const std::string& name : exportFiles(paramName.substr(10, 14))) {
        const std::string path = name == paramName ? param : folder + "/" + name;
        const std::string text = tag + " " + name;
        if (!files.bStage(path.c_str(), text.data(), text.size())) return -1;
    }
    return files.bCommit() ? 0 : -1;
}

int exportTagged(const TempDir& picked, const std::string& stamp, const std::string& tag) {
    return svapp::exportInto(QString::fromStdString(picked.File("import" + stamp)),
                             [tag](const std::string& param, const std::string& folder) {
                                 return taggedSave(tag, param, folder);
                             });
}

// The tag every file of the export folder holds; "none" without the folder, "mixed" when
// the files are of different exports or some are missing.
std::string setTag(const TempDir& picked, const std::string& stamp) {
    const std::string folder = picked.File("import" + stamp);
    if (!fs::exists(folder)) return "none";
    std::set<std::string> tags;
    for (const std::string& name : exportFiles(stamp)) {
        const std::string text = ReadText(folder + "/" + name);
        const size_t space = text.find(' ');
        tags.insert(space == std::string::npos || text.substr(space + 1) != name ? "missing"
                                                                                 : text.substr(0, space));
    }
    return tags.size() == 1 ? *tags.begin() : "mixed";
}

// Entries of a folder, with each entry's own entries for a folder inside (one level).
std::set<std::string> tree(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        names.insert(name);
        if (fs::is_directory(fs::symlink_status(entry.path()))) {
            for (const auto& inner : fs::directory_iterator(entry.path())) {
                names.insert(name + "/" + inner.path().filename().string());
            }
        }
    }
    return names;
}

// An export killed at each step of putting its folder in place leaves the folder's old set or
// the new one, whole (without RENAME_EXCHANGE, a kill between its two renames leaves the old
// set aside, and the next export puts it back). The next export into the picked folder clears
// away what the killed one left, keeps every file of the old folder that the new set does
// not write, and leaves whatever only looks like an export's leftover. A row without a step
// is an export that completes.
TEST(ExportInto, AKilledExportLeavesTheOldSetOrTheNewOneAndTheNextExportClearsUp) {
    struct Row {
        const char* name;
        const char* step;       // where the export is killed; "" for none
        bool oldFolder;         // an export of the same second came before
        bool withoutExchange;   // as on a file system without RENAME_EXCHANGE
        const char* afterKill;  // the set in the export folder right after
        const char* afterNext;  // and after the next export into the picked folder
    };
    const Row rows[] = {
        {"a first export, killed while its files are renamed", "renamed", false, false, "none", "none"},
        {"over an earlier export, killed while its files are renamed", "renamed", true, false, "A", "A"},
        {"killed after the swap, before the old folder is cleared", "swapped", true, false, "B", "B"},
        {"without exchange, killed between the two renames", "aside", true, true, "none", "A"},
        {"over an earlier export, completed", "", true, false, "B", "B"},
        {"without exchange, completed", "", true, true, "B", "B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir picked("export_killed");
        const std::string folder = picked.File("import" + kStamp);
        std::set<std::string> kept;  // what the old folder holds besides the old set
        if (row.oldFolder) {
            ASSERT_EQ(exportTagged(picked, kStamp, "A"), 0);
            WriteText(folder + "/notes.txt", "the operator's");
            fs::create_directory(folder + "/extra");
            WriteText(folder + "/extra/inner.txt", "the operator's");
            ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
            ASSERT_EQ(chmod((folder + "/_l.jpg").c_str(), 0640), 0);
            kept = {"notes.txt", "extra", "extra/inner.txt"};
        }
        g_bISV_StagedFolderWithoutExchange = row.withoutExchange;
        if (std::string(row.step).empty()) {
            EXPECT_EQ(exportTagged(picked, kStamp, "B"), 0);
        } else {
            ASSERT_TRUE(svtest::KilledAtStep(row.step, [&] { exportTagged(picked, kStamp, "B"); }));
        }
        g_bISV_StagedFolderWithoutExchange = false;
        EXPECT_EQ(setTag(picked, kStamp), row.afterKill);

        // Look-alikes of leftovers that no export of the picked folder made.
        const std::string outside = picked.File("outside.jpg");
        WriteText(outside, "not an export's");
        fs::create_directory(picked.File(".import" + kStamp + ".abc12"));
        fs::create_directory(picked.File(".importX.abc123"));
        WriteText(picked.File(".import20240102030406.abc123"), "a file, not a folder");
        const std::string foreignLeft = picked.File(".import20240102030407.abc123");
        fs::create_directory(foreignLeft);
        fs::create_symlink(outside, foreignLeft + "/_l.jpg");
        fs::create_directory(foreignLeft + "/mine");
        WriteText(foreignLeft + "/mine/_r.jpg", "not an export's");
        const std::set<std::string> lookalikes = {
            "outside.jpg", ".import" + kStamp + ".abc12", ".importX.abc123",
            ".import20240102030406.abc123", ".import20240102030407.abc123"};

        ASSERT_EQ(exportTagged(picked, kLaterStamp, "C"), 0);
        EXPECT_EQ(setTag(picked, kStamp), row.afterNext);
        EXPECT_EQ(setTag(picked, kLaterStamp), "C");
        std::set<std::string> entries = lookalikes;
        entries.insert("import" + kLaterStamp);
        if (std::string(row.afterNext) != "none") entries.insert("import" + kStamp);
        std::set<std::string> inPicked;
        for (const auto& entry : fs::directory_iterator(picked.path())) {
            inPicked.insert(entry.path().filename().string());
        }
        EXPECT_EQ(inPicked, entries);
        EXPECT_EQ(tree(foreignLeft), (std::set<std::string>{"_l.jpg", "mine", "mine/_r.jpg"}));
        EXPECT_EQ(ReadText(outside), "not an export's");
        if (!row.oldFolder) continue;
        std::set<std::string> expected = kept;
        for (const std::string& name : exportFiles(kStamp)) expected.insert(name);
        EXPECT_EQ(tree(folder), expected);
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        ASSERT_EQ(stat((folder + "/_l.jpg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// Two exports at once (two processes of the tool) into one export folder, their renames
// slowed down: the folder ends with one export's whole set, and nothing else is left.
TEST(ExportInto, TwoExportsAtOnceEndWithOneExportsWholeSet) {
    for (int round = 0; round < 4; round++) {
        TempDir picked("export_twice");
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (const char* tag : {"A", "B"}) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                alarm(60);
                char c = 0;
                if (read(go[0], &c, 1) != 0) _exit(3);  // both start when the pipe closes
                g_pfnISV_StagedStep = [](const char*, const char*) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                };
                _exit(exportTagged(picked, kStamp, tag) == 0 ? 0 : 1);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        close(go[0]);
        close(go[1]);
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        const std::string tag = setTag(picked, kStamp);
        EXPECT_TRUE(tag == "A" || tag == "B") << round << ": " << tag;
        EXPECT_EQ(picked.Entries(), std::set<std::string>{"import" + kStamp}) << round;
        const std::vector<std::string> files = exportFiles(kStamp);
        EXPECT_EQ(tree(picked.File("import" + kStamp)), std::set<std::string>(files.begin(), files.end()));
    }
}

}  // namespace

