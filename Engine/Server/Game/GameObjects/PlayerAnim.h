#pragma once
// The player's skeletal animation on the server: the wrappers around the
// model's playback, the action records that the player and the view-weapon
// tables are made of, and the legs, torso, fire, switch, landing and death
// actions with the neck, waist and hip controllers.
#include "RenderDll/Common/Models/AnimState.h"

class CSObject;
class CModel;
struct SModelInfo;

// One action: the model's action name, its key range, loop range (-1 none),
// key-frame events, flags, end callback and channel (0 any free, 1..4).
struct SActionRecord
{
    const char*       name;
    int               first;
    int               last;
    int               loopFirst;
    int               loopLast;
    const SAnimEvent* events;
    int               flags;
    FAnimEnd          endCallback;
    int               channel;
};

// Flag bits carried with a channel.
enum { ACT_LEGS_RUNNING = 0x200, ACT_RESTING = 0x800, ACT_STAND_LOOP = 0x1000 };

// The object a model callback was given.
CSObject* AnimObject(CModelUser* user);
// The model of the renderer's table at that index; null for none.
CModel*   ModelAt(int index);
// The skeletal model's damage scale for a bone of the object's model (its
// zone's TakeDamage); 1 without a skeletal model.
float     ModelBoneScale(CSObject* obj, int bone);
// The box of the model at that index, zero when it fails; false when the
// table has no model there.
bool      ModelBounds(int modelIndex, float* mins, float* maxs);
// Tests of damaged models put a box source here in place of the table;
// null reads the table.
extern bool (*gpfnModelBounds)(int modelIndex, float* mins, float* maxs);

// Starts the action on the state with the model; the channel 1..4, or 0.
int  Model_StartAction(const SActionRecord* action, CModelUser* obj, SAnimState* state, int modelIndex);
int  Model_StartServerAction(const SActionRecord* action, CSObject* obj, SAnimState* state, int modelIndex);
// Advances the channels to the client's or the server's time, running their
// key-frame events and end callbacks; the server's form records the lag.
void Model_ClientAnimate(CModelUser* obj, SAnimState* state, int modelIndex);
void Model_AnimateState(CSObject* obj, SAnimState* state, int modelIndex);
// The object's own model block and shown model.
void Model_Animate(CSObject* obj);
// Bit i stops channel i + 1; -1 all.
void Model_StopActions(SAnimState* state, int mask, int modelIndex);
// Multiplies the frame time of a channel that a start returned.
void Model_ScaleFrameTime(SAnimState* state, int channel, float k);

// The client's time for Model_StartAction and Model_ClientAnimate.
extern float gfClientAnimTime;
// The lag of the last key-frame event on the server: the time since the
// exact key frame.
extern float gfKeyFrameLag;

void PlayerLegsAnimation(CSObject* obj);
void PlayerTorsoAnimation(CSObject* obj, int legsRunning);
void PlayerFireAnimation(CSObject* obj);
void PlayerLandAnimation(CSObject* obj);
void PlayerAimBones(CSObject* obj);
void PlayerLowerWeaponAnimation(CSObject* obj);
void PlayerDeathAnimation(CSObject* obj, int d);
void PlayerDeathAnimationByName(CSObject* obj, const char* name);
void ResetNeckAndWaist(CSObject* obj);
void ResetWaist(CSObject* obj);
void ResetHips(CSObject* obj);
// The view yaw minus the legs yaw, in -180..180.
float LegsYawDelta(float viewYaw, float legsYaw);
// The weapon set of a current-weapon row (0 pistol ... 7 sonic).
int   PlayerWeaponSet(int row);
