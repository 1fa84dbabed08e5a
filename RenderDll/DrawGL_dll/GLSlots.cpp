// Slots whose render buffer, lights, fog and warp zones are not in yet.
// They answer as for an empty scene and touch no GL state.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/Common/RenderBuf.h"

int      CRender3DOpenGL::mfSetFogMode(const SFogMode*) { return 0; }
void     CRender3DOpenGL::mfRB_Alloc() { gfRB_InitTables(); }
void     CRender3DOpenGL::mfRB_End() {}
int      CRender3DOpenGL::mfSetDepthRange(int) { return 0; }
int      CRender3DOpenGL::mfRenderWarpZone(SPortalGroup*, SViewDef*) { return 0; }
int      CRender3DOpenGL::mfDrawParticles(SParticleEmitter*, int) { return 0; }
int      CRender3DOpenGL::mfApplyLightMaterial(SLightMaterial*, int) { return 0; }
void     CRender3DOpenGL::mfSetupHWLights(int) {}
