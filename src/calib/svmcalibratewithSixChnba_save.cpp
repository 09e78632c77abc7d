// Saving the six-camera calibrator's result: the parameter file of the current layout for
// s32CaliVersion 0 and 3, with the step lines in the error log (the body is the shared save of
// svcalibshared_save.cpp); no file for any other version.
#include "svmcalibratewithSixChnba.h"

#include "svcalibshared.h"

s32 SV_Calibrator::SaveResult(const std::string* paramFile, ISV_StagedFiles* pstStage) {
    if (!g_mCaliObjectPtr) return SV_FAILURE;
    if (s32CaliVersion == 0 || s32CaliVersion == 3) return InnerSV_SaveToNewVersionXml(paramFile, pstStage);
    return SV_FAILURE;
}

s32 SV_Calibrator::InnerSV_SaveToNewVersionXml(const std::string* paramFile, ISV_StagedFiles* pstStage) {
    return ISV_SaveToNewVersionXml(ISV_CalibMembers(*this), paramFile, true, pstStage);
}
