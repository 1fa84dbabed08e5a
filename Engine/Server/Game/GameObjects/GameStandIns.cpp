/*
 * Answers model queries from the renderer's table, records predictable events on a player state
 * and holds the rule settings that game code shares. Both model queries check the table and the
 * index first, so they also work with no renderer loaded: the bone scale falls back to 1 and the
 * box to zeros with a false result.
 */
#include "Engine/Server/Game/GameObjects/GameStandIns.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "RenderDll/Common/Models/Model.h"

int gnGameType = 2;
int gbTacticalRules = 0;
int gbClientFrame = 0;

float ModelBoneScale(CSObject* obj, int bone)
{
    int index = obj ? obj->s.ModIndex : 0;
    if (index <= 0 || !gpppModels || !*gpppModels || !gpNumModels || index >= *gpNumModels)
        return 1.0f;
    CModel* m = (*gpppModels)[index];
    return m && m->mType == eMOD_motion ? m->mfGetBoneScale(bone) : 1.0f;
}

bool (*gpfnModelBounds)(int modelIndex, float* mins, float* maxs);

bool ModelBounds(int index, float* mins, float* maxs)
{
    for (int i = 0; i < 3; i++)
        mins[i] = maxs[i] = 0;
    // A set hook replaces the table entirely, index checks included.
    if (gpfnModelBounds)
        return gpfnModelBounds(index, mins, maxs);
    if (!gpppModels || !*gpppModels || !gpNumModels || index <= 0 || index >= *gpNumModels)
        return false;
    const CModel* m = (*gpppModels)[index];
    if (!m)
        return false;
    for (int i = 0; i < 3; i++) {
        mins[i] = m->mMins[i];
        maxs[i] = m->mMaxs[i];
    }
    return true;
}

void AddPredictableEvent(PlayerState* ps, int event, int parm)
{
    if (!ps)
        return;
    // The low bit of the sequence picks the slot: event 6 goes to slot 0, event 7 to slot 1, and
    // event 8 overwrites event 6.
    int slot = ps->eventSequence & 1;
    ps->events[slot] = event;
    ps->eventParms[slot] = parm;
    ps->eventSequence++;
}
