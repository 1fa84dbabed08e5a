// The driver's scene on Mesa: drawn later.
#include "DrawGLSceneSupport.h"
