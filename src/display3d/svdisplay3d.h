// Flat functions of the 3D surround view, for code that must not know the widget's class
// (the main window's adjust arrows, the export).
//
// They act on the one SV_Display3D_Widget (svdisplay3dwidget.h) behind g_pDisplay3DWidget;
// the widget functions return -1 while no widget exists (none created yet, or deleted at the
// end of a calibration). GUI thread only.
//
// View numbers: 0 left, 1 right, 2 front, 3 back, 4 free, 5 no change, 6..9 the left, right,
// front and back views in the pose used for image export.
#ifndef SV_DISPLAY3D_SVDISPLAY3D_H
#define SV_DISPLAY3D_SVDISPLAY3D_H

#include <string>

#include "svcommon.h"

// Selects the view the widget draws from the next repaint on (the change animates); 0, or -1
// while no widget exists.
s32 SV_Display3D_SetView(s32 s32View);

// Renders the four export views into *dir as "left_view.png", "right_view.png",
// "front_view.png" and "back_view.png" (1280 x 1080, 8-bit BGRA). 0; -1 while no widget
// exists, for a null dir, before the widget was first shown, for a zero-size widget or when
// a file cannot be written.
s32 SV_Display3D_SaveViews(const std::string* dir);

// Records the parameter file of the last export, which the widget's reloadCalibration reads
// (the built-in defaults while none is recorded or it cannot be read). Works with or without
// a widget; -1 for a null path, else 0.
s32 SV_Display3D_SetCalibrationFile(const std::string* path);

#endif  // SV_DISPLAY3D_SVDISPLAY3D_H
