#pragma once
// The per-bone render entities of a render frame. Every bone a skeletal
// model draws gets one; they are numbered down from MAX_RENDER_ENTITY (1023),
// so a bone's list entries carry its number in the key and the render-list
// walk makes the bone's transform current as it does an entity's.
#include "RenderDll/Common/RenderEntity.h"

enum { MAX_BONE_ENTITIES = 512 };

struct SBoneEntity
{
    // First: what the walk reads of an entity. The drawn entity's flags and
    // back-end words, the model number of the level drawn, and the bone's
    // object-space matrix as origin and axes.
    SRenderEntity  mEnt;
    SRenderEntity* mpParent;
    int            mnFirst;           // the model's first position in the pool
    int            mnBone;
    float          mObjMatrix[16];
    float          mMatrix[16];       // world matrix (model space)
    float          mInvMatrix[16];    // its inverse, for skinning
};

extern SBoneEntity gBoneEntities[MAX_BONE_ENTITIES];
extern int         gnBoneEntities;

// Render-list entity n: the frame's own, or a bone entity after them; null
// for none.
SRenderEntity* gfRenderEntity(int n);
// The bone entities in use this render frame.
int gfBoneEntityCount();
// The bone entity that e is, or null.
SBoneEntity* gfBoneEntity(const SRenderEntity* e);
// Empties the pool (at each render frame and when the models are cleared).
void gfClearBoneEntities();
