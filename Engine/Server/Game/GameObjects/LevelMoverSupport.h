#pragma once
// Small pieces the trains, cranes and breakables share: their sounds and
// the end of a published trajectory.
class CSObject;

// Precaches a set sound name; "none" (any case) clears it.
void PrecacheMoverSound(const char*& name);
// The object's loop sound, or none for a null name.
void SetLoopSound(CSObject* obj, const char* name);
// Publishes a standing object: no trajectory, the origin as its base.
void StopTrajectory(CSObject* obj);
// The object's minimum corner as "(%i %i %i)" text.
const char* AbsminText(const CSObject* obj);
