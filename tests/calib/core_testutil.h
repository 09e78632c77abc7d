// Helpers of the tests that set a calibration core's result by hand: a core without
// observations and its vehicle extents. Extents are world (marker-model) units: front width,
// front length, rear width, rear length.
#ifndef SV_TESTS_CALIB_CORE_TESTUTIL_H
#define SV_TESTS_CALIB_CORE_TESTUTIL_H

#include <memory>

#include "mcalibrate.h"

namespace coretest {

using norvale::sv_avm::svmnewcalibrate::mCalibrate;

// A core with no observations; the tests set the members the code under test reads.
inline std::unique_ptr<mCalibrate> EmptyCore() {
    const bool bFlag = false;
    return std::make_unique<mCalibrate>(nullptr, nullptr, &bFlag);
}

// Sets the four vehicle extents and the totals (width + rear width, length + rear length).
inline void SetExtents(mCalibrate& core, f64 width, f64 length, f64 rearWidth, f64 rearLength) {
    core.f64VehicleExtent[0] = width;
    core.f64VehicleExtent[1] = length;
    core.f64VehicleExtent[2] = rearWidth;
    core.f64VehicleExtent[3] = rearLength;
    core.f64TotalWidth = width + rearWidth;
    core.f64TotalLength = length + rearLength;
}

}  // namespace coretest

#endif  // SV_TESTS_CALIB_CORE_TESTUTIL_H
