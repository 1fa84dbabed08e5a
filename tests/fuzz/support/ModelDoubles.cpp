// The model code's names the render core refers to, for the fuzz targets
// that link the core without the models: no world, no models, no bone
// entities; the frame's own entities are the only ones.
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REMotionSurface.h"
#include "RenderDll/Common/RenderView.h"

CModelBsp*       gpCurWorld = nullptr;
TArray<CModel*>  gModels;
SMotionDrawStats gMotionDrawStats;

CModel* ModelForName(const char*, int) { return nullptr; }

SRenderEntity* gfRenderEntity(int n)
{
    return n > 0 && gFrameDef.mpEntities && n < gFrameDef.mnNumEntities ? gFrameDef.mpEntities[n] : nullptr;
}

int  gfBoneEntityCount() { return 0; }
void gfClearBoneEntities() {}
void gfMotionPrintStatus(void (*)(void*, const char*), void*) {}
