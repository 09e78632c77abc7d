#include "exportfolder.h"

#include <QLocale>

namespace svapp {

QString importFolderName(const QString& folder, const QDateTime& when) {
    if (folder.isEmpty()) return QString();
    QString name = folder;
    if (!name.endsWith('/')) name += '/';
    // C locale: the time stamp is always 14 ASCII digits, whatever the system locale.
    return name + "import" + QLocale::c().toString(when, "yyyyMMddhhmmss");
}

QString paramFileName(const QString& exportFolder) {
    const QString stamp = exportFolder.section('/', -1).right(14);
    return exportFolder + (exportFolder.endsWith('/') ? "" : "/") + "caliresult" + stamp +
           ".xml";
}

}  // namespace svapp
