// Globals shared by the layers (see svcommon.h).
#include "svcommon.h"

f64 g_f64DistortCoef = 0.0;
