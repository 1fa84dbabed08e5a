// Passes that come with their own parts: the stencil shadows draw nothing
// yet.
#include "RenderDll/DrawGL_dll/GLRender.h"

void CRender3DOpenGL::mfDrawStencilShadow() {}
void CRender3DOpenGL::mfDrawShadowDarken() {}
