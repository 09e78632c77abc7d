// Flat calibrator functions: the only door into the calibration engine.
//
// They keep one calibrator behind the global g_pstCalibrator, created by SV_CalibrateStart /
// SV_CalibrateInit and destroyed by SV_CalibrateDeinit or by the next start, and forward every
// request to it. All run on the caller's (GUI) thread to completion; nothing is locked.
//
// Results: 0 on success; -1 while no calibrator exists, on a null argument and on the failures
// of each function; a calibration run returns 0 or one of CALI_ERR_OPTIMIZE_FAILED_E (-2),
// CALI_ERR_MALLOC_FAILED_E (-3), CALI_ERR_TAGPOINT_LOST_E (-4), CALI_ERR_SRCIMAGE_ERR_E (-5).
// No exception leaves these functions.
//
// Images: every SV_CALI_IMAGE_S filled here points into pixels the calibrator owns (R, G, B,
// rows packed) and stays valid until the next call that redraws that view (see each
// function) or until the calibrator is destroyed. Scalars passed by pointer are only read.
//
// Pixel coordinates are those of the camera's source image (OpenCV convention: (0, 0) is the
// centre of the top-left pixel); shifts and steps of the vehicle frame are bird's-eye pixels.
#ifndef SV_CALIB_SVCALIBRATOR_H
#define SV_CALIB_SVCALIBRATOR_H

#include <string>
#include <vector>

#include "svcommon.h"
#include "svimage.h"
#include "svmparam.h"

// Loads the chosen files (ascending camera index; unreadable files are skipped), chooses the
// camera set from the loaded images and calls SV_CalibrateInit. -1 for an empty map.
s32 SV_CalibrateStart(const CameraFileMap* files, const s32* s32CaliVersion, s32 s32VehicleWidth,
                      s32 s32VehicleLength);

// Creates a calibrator for the images (replacing the current one) and calibrates.
// 0, -2, -3, -4 or -5; the new calibrator stays in place whatever the run returns.
s32 SV_CalibrateInit(const CameraImageMap* images, const s32* calimethod,
                     const s32* s32CaliVersion, s32 s32VehicleWidth, s32 s32VehicleLength);

// Recalibrates from the current (operator-corrected) corners and intrinsics.
s32 SV_CalibrateReCalibrate(s32 s32VehicleWidth, s32 s32VehicleLength);

// Composes the 960 x 1080 bird's-eye image and gives the vehicle rectangle in its pixels.
s32 SV_CalibrateGetResultView(SV_CALI_IMAGE_S* image, SV_RECT_S* vehicleRect);

// The camera's source image with its eight marker corners and image circle drawn.
s32 SV_CalibrateGetCameraImage(const s32* s32CamId, SV_CALI_IMAGE_S* image);

// Moves corner s32Index (0..7) of the camera to point (x, y) and returns the redrawn image.
s32 SV_CalibrateSetTagPoint(const s32* s32CamId, const s32* s32Index, const f64 point[2],
                            SV_CALI_IMAGE_S* image);

// A 100 x 100 magnified view of the 20 x 20 patch around pixel (x, y) with a cross-hair.
s32 SV_CalibrateGetMagnifier(const s32* s32CamId, const s32 pixel[2], SV_CALI_IMAGE_S* image);

// Nudges the camera's focal length (zoom pixels of image-circle radius) and centre (pixels).
s32 SV_CalibrateAdjustInner(const s32* s32CamId, const f64* zoom, const f64* dx, const f64* dy,
                            SV_CALI_IMAGE_S* image);

// Applies the first non-zero of a length step, a width step and a shift (bird's-eye pixels).
s32 SV_CalibrateSetVehicleOffset(const s32* s32LengthStep, const s32* s32WidthStep,
                                 const s32 shift[2]);

// Turns the vehicle frame about the vertical axis by f32Angle radians.
s32 SV_CalibrateRotateVehicle(f32 f32Angle);

// Writes the parameter file and the image of every loaded camera into the folder (empty
// folder: the parameter file only). 0, or -1 with the old files left as they were: the
// parameter file and every image are staged complete beside their targets before any of them
// replaces its old file (svstagedfiles.h), so no calibration, a result the parameter file
// cannot hold (see InnerSV_s32SaveToXml), a folder that is missing, a target that is not a
// regular file (a FIFO, a device, a socket, a folder: refused, never waited on), two files
// that are one target (a parameter path that names a camera image however spelt, through a
// link or a hard link), an image that does not encode or a full disk replaces nothing (only
// a rename failing after all of that could leave some files replaced). The reason goes to
// the ERROR log.
// Each folder written into is locked from the first staged file to the commit, so two saves
// into one folder (two processes of the tool) never interleave; a save waits for another's
// lock at most SV_FOLDER_LOCK_WAIT_MS (svfolderlock.h), then fails with an ERROR line. A save
// first removes the temporary files that killed saves left for its targets.
// The files are renamed over their targets one after another: a kill between two renames
// leaves the files renamed before it new and the others old (each file complete, a set of
// mixed exports), and the temporary files of the others until the next save to the same
// targets removes them. The main window's export does not save here directly: it builds its
// folder under a temporary name and puts it in place whole (exportfolder.h).
s32 SV_CalibrateSaveResult(const std::string* paramFile, const std::string* imageFolder);

// The camera's plain source image (valid until the calibrator is destroyed).
s32 SV_CalibrateGetSourceImage(const s32* s32CamId, SV_CALI_IMAGE_S* image);

// size = {width, height} of the camera's source image; -1 when it has none.
s32 SV_CalibrateGetImageSize(const s32* s32CamId, s32 size[2]);

// The calibrated camera records in the normalised vehicle frame.
s32 SV_CalibrateGetCameraParams(std::vector<SV_CAMERA_PARAM_S>* params);

// Destroys the calibrator and everything it owns; does nothing while none exists.
void SV_CalibrateDeinit();

#endif  // SV_CALIB_SVCALIBRATOR_H
