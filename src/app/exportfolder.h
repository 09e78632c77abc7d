// Names of an export: the time-stamped folder made inside the folder that the operator
// picks, and the parameter file inside it.
//
// For a picked folder F and the local time T written "yyyyMMddhhmmss" (14 ASCII digits,
// hours 00 to 23, whatever the system locale) the export folder is F/importT and the
// parameter file F/importT/caliresultT.xml; F gets no second "/" when it ends with one.
#ifndef SV_APP_EXPORTFOLDER_H
#define SV_APP_EXPORTFOLDER_H

#include <QDateTime>
#include <QString>

namespace svapp {

// The export folder for a picked folder at a time: folder, "/" unless it ends with one,
// "import" and the time stamp. An empty folder gives an empty name.
QString importFolderName(const QString& folder, const QDateTime& when);

// The parameter file of an export folder: the folder, "/" unless it ends with one,
// "caliresult", the last 14 characters of the folder's last "/"-separated part (its time
// stamp) and ".xml".
QString paramFileName(const QString& exportFolder);

}  // namespace svapp

#endif  // SV_APP_EXPORTFOLDER_H
