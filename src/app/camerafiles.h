// Image files of a folder by camera: the list a file name belongs to, the order of a list,
// and the file that a selection in a list names.
//
// Lists are indexed by SV_CAMERA_ENUM_E (0 left, 1 right, 2 front, 3 back, 4 second left,
// 5 second right); list 6 holds the folder's ".xml" files. A list holds paths as the folder
// listing gives them: the folder path, "/" and the file name.
#ifndef SV_APP_CAMERAFILES_H
#define SV_APP_CAMERAFILES_H

#include <QString>
#include <QStringList>

namespace svapp {

constexpr int kFileListCount = 7;  // the six cameras' lists and the ".xml" list
constexpr int kXmlFileList = 6;

// The list of a file name (not a path): that of the first of the parts "_f.jpg" (2),
// "_b.jpg" (3), "_l.jpg" (0), "_r.jpg" (1), ".xml" (6), "_l2.jpg" (4), "_r2.jpg" (5) that the
// name contains, case-sensitive; -1 when it contains none. The cameras' parts are their image
// suffixes (CameraImageSuffixes, svcommon.h).
int fileListOfName(const QString& fileName);

// Sorts a list in ascending, case-sensitive order of its paths.
void sortFileList(QStringList& list);

// The number of camera lists 0..5 that hold a path (the ".xml" list does not count).
int camerasWithFiles(const QStringList (&lists)[kFileListCount]);

// The file name of a path: its last "/"-separated part, as a combo box lists it.
QString fileNameOfPath(const QString& path);

// The entry of files that a selection names: true with its path (when path is not null) if
// index is an entry of files and itemText, the text shown at that index, is the entry's file
// name; false for index -1 (a combo box being filled), an index past the list, and a text
// that names another file (a combo box still listing another folder's files).
bool selectedFileOf(const QStringList& files, int index, const QString& itemText,
                    QString* path);

}  // namespace svapp

#endif  // SV_APP_CAMERAFILES_H
