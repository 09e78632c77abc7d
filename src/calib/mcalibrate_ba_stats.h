// Figures of the last bundle adjustment, one record per pass, for benchmarks and diagnostics.
// The adjustment itself never reads them.
#ifndef SV_CALIB_MCALIBRATE_BA_STATS_H
#define SV_CALIB_MCALIBRATE_BA_STATS_H

#include <vector>

#include "svcommon.h"

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

typedef struct {
    s32 s32Blocks;               // residual blocks in the problem during this pass
    s32 s32Iterations;           // minimizer iterations (Ceres' summary, incl. iteration 0)
    s64 s64BlockEvaluations;     // residual-block evaluations (the counter at the pass end)
    s32 s32ResidualEvaluations;  // cost evaluations without Jacobians
    s32 s32JacobianEvaluations;  // cost evaluations with Jacobians
    f64 f64Seconds;              // the solve's wall time
    f64 f64FinalCost;
    s32 s32Termination;          // ceres::TerminationType
} SV_BA_PASS_STATS_S;

// The passes of the most recent mCalibrate::bundleAdjust (cleared when one starts).
const std::vector<SV_BA_PASS_STATS_S>& ISV_GetLastBundleAdjustStats();

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale

#endif  // SV_CALIB_MCALIBRATE_BA_STATS_H
