// Ground points projected into a camera's image, shared by the bird's-eye tables and the rear
// driving aids (internal to the model layer). Frames and units: lut.h.
#ifndef SV_MODEL_LUT_PROJECTION_H
#define SV_MODEL_LUT_PROJECTION_H

#include <vector>

#include <opencv2/core.hpp>

#include "svcommon.h"
#include "svmparam.h"

// Projects ground points given in camera s32Chn's turned frame into that camera's image, with
// its record of *pstParam (taken through the checked getter) and the distortion
// {g_f64DistortCoef, 0, 0, 0}: *pstImg gets one image point (pixels) per ground point,
// *pstRecord the record used.
void ISV_ProjectGround(const InnerSV_SvmParamClass* pstParam, s32 s32Chn,
                       const std::vector<cv::Point3f>& stPoints, std::vector<cv::Point2f>* pstImg,
                       SV_CAMERA_PARAM_S* pstRecord);

// Source pixel of projection stImg: u = trunc(x + 0.5), v = trunc(y + 0.5); true when it lies
// in an s32ImgW x s32ImgH image. The test is made before the conversion, so no projection out
// of the int range is converted: trunc(x + 0.5) is in [0, width) exactly when x + 0.5 is in
// (-1, width).
inline bool ISV_SourcePixel(const cv::Point2f& stImg, s32 s32ImgW, s32 s32ImgH, s32* ps32U,
                            s32* ps32V) {
    const f64 f64U = static_cast<f64>(stImg.x) + 0.5;
    const f64 f64V = static_cast<f64>(stImg.y) + 0.5;
    if (!(f64U > -1.0 && f64U < s32ImgW && f64V > -1.0 && f64V < s32ImgH)) {
        return false;
    }
    *ps32U = static_cast<s32>(f64U);
    *ps32V = static_cast<s32>(f64V);
    return true;
}

#endif  // SV_MODEL_LUT_PROJECTION_H
