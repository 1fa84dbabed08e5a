// The services record the common render code reads; tests that link the
// common code without a driver fill what they need.
#include "RenderDll/Common/DriverServices.h"

SEngineServices gServices;
