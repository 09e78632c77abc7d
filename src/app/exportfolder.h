// Names of an export and the way it is written: the time-stamped folder made inside the
// folder that the operator picks, the parameter file inside it, and the export that puts
// that folder in place whole.
//
// For a picked folder F and the local time T written "yyyyMMddhhmmss" (14 ASCII digits,
// hours 00 to 23, whatever the system locale) the export folder is F/importT and the
// parameter file F/importT/caliresultT.xml; F gets no second "/" when it ends with one.
//
// The export folder is built under a temporary name in F and put in place with one rename
// (svstagedfolder.h, a Qt-free unit of the model layer, because the flat save's staged files
// share its folder lock and its leftover rules): a kill at any moment leaves either the
// folder's old set or the new one, two exports at once (two processes of the tool) take
// turns on F's lock, and an export within the same second as the previous one swaps its
// whole set in for the earlier one's, keeping the files of the earlier folder it does not
// write.
#ifndef SV_APP_EXPORTFOLDER_H
#define SV_APP_EXPORTFOLDER_H

#include <QDateTime>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace svapp {

// The export folder for a picked folder at a time: folder, "/" unless it ends with one,
// "import" and the time stamp. An empty folder gives an empty name.
QString importFolderName(const QString& folder, const QDateTime& when);

// The parameter file of an export folder: the folder, "/" unless it ends with one,
// "caliresult", the last 14 characters of the folder's last "/"-separated part (its time
// stamp) and ".xml".
QString paramFileName(const QString& exportFolder);

// True when folderName is an export folder's name ("import" and 14 digits), with the files an
// export writes into it in *files: its parameter file and the six camera images.
bool exportFolderFiles(const std::string& folderName, std::vector<std::string>* files);

// Writes one export: the parameter file's path and the folder to write into (local 8-bit
// encoding), returning 0 or a negative code.
using SaveFunction = std::function<int(const std::string& paramFile, const std::string& folder)>;

// Builds the export folder exportFolder (an importFolderName, whose picked folder exists)
// with save and puts it in place whole. save's code (the folder then stays as it was), 0,
// or -1 when the picked folder cannot be locked or the built folder cannot be put in place
// (ERROR lines say why).
int exportInto(const QString& exportFolder, const SaveFunction& save);

}  // namespace svapp

#endif  // SV_APP_EXPORTFOLDER_H
