#include "camerafiles.h"

#include "svcommon.h"

namespace svapp {

namespace {

// Name parts that assign a file to a list, in the order they are tested; the first part that
// the name contains wins (so "a_f.jpg.xml" is a front image).
struct NamePart {
    const char* part;
    int list;
};
constexpr NamePart kNameParts[] = {
    {"_f.jpg", SV_ENUM_CAMERA_FRONT},    {"_b.jpg", SV_ENUM_CAMERA_BACK},
    {"_l.jpg", SV_ENUM_CAMERA_LEFT},     {"_r.jpg", SV_ENUM_CAMERA_RIGHT},
    {".xml", kXmlFileList},              {"_l2.jpg", SV_ENUM_CAMERA_EXTEND1},
    {"_r2.jpg", SV_ENUM_CAMERA_EXTEND2},
};

}  // namespace

int fileListOfName(const QString& fileName) {
    for (const NamePart& namePart : kNameParts) {
        if (fileName.contains(QLatin1String(namePart.part), Qt::CaseSensitive)) {
            return namePart.list;
        }
    }
    return -1;
}

void sortFileList(QStringList& list) {
    if (list.size() > 1) list.sort(Qt::CaseSensitive);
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
