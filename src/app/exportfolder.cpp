#include "exportfolder.h"

#include <QLocale>

#include <algorithm>
#include <cctype>

#include "svcommon.h"
#include "svmparam_storage.h"
#include "svstagedfolder.h"

namespace svapp {

namespace {

const char kFolderPrefix[] = "import";
const char kParamPrefix[] = "caliresult";
const char kParamSuffix[] = ".xml";
constexpr int kStampLength = 14;

}  // namespace

QString importFolderName(const QString& folder, const QDateTime& when) {
    if (folder.isEmpty()) return QString();
    QString name = folder;
    if (!name.endsWith('/')) name += '/';
    // C locale: the time stamp is always 14 ASCII digits, whatever the system locale.
    return name + kFolderPrefix + QLocale::c().toString(when, "yyyyMMddhhmmss");
}

QString paramFileName(const QString& exportFolder) {
    const QString stamp = exportFolder.section('/', -1).right(kStampLength);
    return exportFolder + (exportFolder.endsWith('/') ? "" : "/") + kParamPrefix + stamp +
           kParamSuffix;
}

bool exportFolderFiles(const std::string& folderName, std::vector<std::string>* files) {
    const std::string prefix = kFolderPrefix;
    if (folderName.size() != prefix.size() + kStampLength || folderName.compare(0, prefix.size(), prefix) != 0 ||
        !std::all_of(folderName.begin() + prefix.size(), folderName.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        return false;
    }
    files->assign(std::begin(CameraImageSuffixes), std::end(CameraImageSuffixes));
    files->push_back(kParamPrefix + folderName.substr(prefix.size()) + kParamSuffix);
    return true;
}

int exportInto(const QString& exportFolder, const SaveFunction& save) {
    const QString name = exportFolder.section('/', -1);
    QString parent = exportFolder.left(exportFolder.size() - name.size());
    if (parent.isEmpty()) parent = ".";
    const std::string folderName = name.toLocal8Bit().toStdString();
    std::vector<std::string> files;
    ISV_StagedFolder folder;
    if (!exportFolderFiles(folderName, &files) ||
        !folder.bBegin(parent.toLocal8Bit().toStdString(), folderName, exportFolderFiles)) {
        return -1;
    }
    // The save updates the parameter file: one of an earlier export within the same second
    // is what it reads first, as when that folder was written over in place.
    const std::string& paramName = files.back();
    folder.SeedFromFinal(paramName, SV_PARAM_FILE_MAX_BYTES);
    const std::string build = folder.strBuildPath();
    const int code = save(build + "/" + paramName, build);
    if (code != 0) return code;  // the built folder goes with `folder`
    return folder.bCommit() ? 0 : -1;
}

}  // namespace svapp
