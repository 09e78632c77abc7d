// Camera records for the 3D view's tests: the parameter set's built-in records of cameras 0..3
// (left, right, front, back), poses in each camera's turned frame, intrinsics in pixels.
#ifndef SV_TESTS_DISPLAY3D_CAMERA_FIXTURE_H
#define SV_TESTS_DISPLAY3D_CAMERA_FIXTURE_H

#include <vector>

#include "svmparam.h"

namespace camerafx {

// The built-in camera records 0..3 (parameter set defaults).
inline std::vector<SV_CAMERA_PARAM_S> defaultCameras() {
    InnerSV_SvmParamClass set;
    set.InnerSV_InitDefault();
    std::vector<SV_CAMERA_PARAM_S> cams;
    for (s32 c = 0; c < 4; c++) cams.push_back(set.InnerSV_GetCameraParam(c));
    return cams;
}

}  // namespace camerafx

#endif  // SV_TESTS_DISPLAY3D_CAMERA_FIXTURE_H
