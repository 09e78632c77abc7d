#include "camerafiles.h"

#include "svcommon.h"

namespace svapp {

namespace {

// The lists in the order their name parts are tested: a camera's part is its image suffix
// (CameraImageSuffixes), the ".xml" list's part ".xml". The first part that the name contains
// wins, so "a_f.jpg.xml" is a front image and "a_l2.jpg.xml" an ".xml" file.
constexpr int kNamePartOrder[] = {SV_ENUM_CAMERA_FRONT, SV_ENUM_CAMERA_BACK,
                                  SV_ENUM_CAMERA_LEFT,  SV_ENUM_CAMERA_RIGHT,
                                  kXmlFileList,         SV_ENUM_CAMERA_EXTEND1,
                                  SV_ENUM_CAMERA_EXTEND2};

}  // namespace

int fileListOfName(const QString& fileName) {
    for (const int list : kNamePartOrder) {
        const QString part = list == kXmlFileList
                                 ? QStringLiteral(".xml")
                                 : QString::fromStdString(CameraImageSuffixes[list]);
        if (fileName.contains(part, Qt::CaseSensitive)) return list;
    }
    return -1;
}

void sortFileList(QStringList& list) {
    list.sort(Qt::CaseSensitive);
}

int camerasWithFiles(const QStringList (&lists)[kFileListCount]) {
    int cameras = 0;
    for (int camera = 0; camera < SV_CAMERA_COUNT; ++camera) {
        if (!lists[camera].isEmpty()) ++cameras;
    }
    return cameras;
}

QString fileNameOfPath(const QString& path) { return path.section('/', -1); }

bool selectedFileOf(const QStringList& files, int index, const QString& itemText,
                    QString* path) {
    if (index < 0 || index >= files.size()) return false;
    if (fileNameOfPath(files.at(index)) != itemText) return false;
    if (path != nullptr) *path = files.at(index);
    return true;
}

}  // namespace svapp
