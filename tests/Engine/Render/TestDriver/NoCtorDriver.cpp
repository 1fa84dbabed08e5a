// A shared library that is not a render driver: it lacks the constructor export.
#include "Shared/Export.h"

NORVA_EXPORT int NoCtorDriverVersion() { return 1; }
