// Ground points projected into a camera's image with OpenCV's fisheye model. Frames: lut.h.
#include "lut_projection.h"

#include <opencv2/calib3d.hpp>

namespace {

// Camera matrix (3 x 3 CV_64F, a copy of the nine row-major values) of a record's f64K.
void ISV_GetCameraMatrix(cv::Mat& mK, const f64 f64Values[9]) {
    mK = cv::Mat(3, 3, CV_64F);
    for (s32 s32I = 0; s32I < 9; s32I++) {
        mK.at<f64>(s32I / 3, s32I % 3) = f64Values[s32I];
    }
}

// 3 x 1 CV_64F copy of the record's f64Translate when bTranslation, else of f64Rotate.
void ISV_GetPoseVector(cv::Mat& mVec, const SV_CAMERA_PARAM_S* pstParam, bool bTranslation) {
    const f64* pf64Src = bTranslation ? pstParam->f64Translate : pstParam->f64Rotate;
    mVec = (cv::Mat_<f64>(3, 1) << pf64Src[0], pf64Src[1], pf64Src[2]);
}

}  // namespace

void ISV_ProjectGround(const InnerSV_SvmParamClass* pstParam, s32 s32Chn,
                       const std::vector<cv::Point3f>& stPoints, std::vector<cv::Point2f>* pstImg,
                       SV_CAMERA_PARAM_S* pstRecord) {
    // The record's own distortion is not read: the lens coefficient of the last adjustment
    // holds for every camera.
    *pstRecord = pstParam->InnerSV_GetCameraParam(s32Chn);
    cv::Mat mK;
    cv::Mat mR;
    cv::Mat mT;
    ISV_GetCameraMatrix(mK, pstRecord->f64K);
    ISV_GetPoseVector(mR, pstRecord, false);
    ISV_GetPoseVector(mT, pstRecord, true);
    const cv::Mat mD = (cv::Mat_<f64>(1, 4) << g_f64DistortCoef, 0.0, 0.0, 0.0);
    pstImg->clear();
    if (stPoints.empty()) {
        return;
    }
    cv::fisheye::projectPoints(stPoints, *pstImg, mR, mT, mK, mD, 0.0);
}
