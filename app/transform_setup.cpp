/*
 * Runs a set-up function and, when it returns false, reports a fatal error and passes the failure
 * on.
 */
#include "app/transform_setup.h"

#include "config/error_report.h"
#include "platform/real_fft.h"

bool prepareTransforms(bool (*prepare)())
{
    if (prepare()) return true;
    ErrorReport::report("ippsFFTInitAlloc_R_32f failed, unable to proceed.", ErrorReport::Fatal);
    ErrorReport::markFatalError();
    return false;
}

bool prepareTransforms() { return prepareTransforms(&platform::RealFft::prepareAll); }
