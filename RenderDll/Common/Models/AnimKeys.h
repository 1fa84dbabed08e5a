#pragma once
// What the two animation file forms share while they build a set: the
// coordinate change of a key, storing keys by frame, closing a track.
#include "RenderDll/Common/Models/MAnimation.h"

class CRModelMotion;
struct SDamageZone;

// A key from the file's RotX..Z and TransX..Z, changed to the renderer's axes.
SAnimKey FileKey(const float* rot, const float* trans, uint32_t flags, float scale);
// Stores a defined key at its frame, filling the gap with undefined keys;
// false (with a message) for a duplicate, a frame outside 0..32767 or a set
// that is full.
bool StoreKey(CMAnimation* set, SAnimTrack* track, int frame, SAnimKey key, const char* bone, int dupLevel);
// Undefined keys copy the defined key before them; one closing key follows.
void FinishTrack(CMAnimation* set, SAnimTrack* track);
// Puts the track at the bone's place (a track already there is replaced).
void SetTrack(SAnimAction* action, int bone, SAnimTrack* track);
SAnimAction* NewAction(CMAnimation* set, const char* name);
// Appends a zone; past ten zones it is dropped with a warning.
void AddZone(CRModelMotion* model, const SDamageZone& zone);
