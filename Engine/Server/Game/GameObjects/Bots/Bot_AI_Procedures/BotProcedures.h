#pragma once
// What a bot knows: the enemy, item and projectile circumstances and the
// perception procedures that keep them up to date. The procedures bind by
// name (each file registers its own); these are the operations they share.
class CIdealObject;
class CIdeal_Circumstance_Object;
class CIdeal_Procedure_Object;
class CWorld_Event;
class CSObject;
class CReferenceMapPoint;

// Enemy state: back to what a fresh sighting knows (pistol, health 100).
void ResetEnemyState(CIdeal_Circumstance_Object* e);
// The enemy was at p now.
void UpdateEnemyPosition(const float* p, CIdeal_Circumstance_Object* e);
// A hint that the enemy was at p at time t; a bot takes it by its skill
// (digit 1: 9 takes about 77 %, 0 about 5 %).
void UpdateEnemyPositionFromEvent(const float* p, CIdeal_Circumstance_Object* e, float t);
// Whether a shot from distance d whose direction has cosine c with the line
// to the target counts as aimed at it.
bool IsShotAimedAt(float d, float c, int visible);

// Reference points in atoms: point number + 1 in the low 16 bits, checked
// against the map when read (a rebuilt map gives null, never a stale point).
void                SetPointAtom(CIdealObject* o, int atom, CReferenceMapPoint* p);
CReferenceMapPoint* GetPointAtom(CIdealObject* o, int atom);

// The entity of a circumstance after re-validation; null when it is gone.
CSObject* CircumstanceEntity(CIdeal_Circumstance_Object* c);

// What the enemy state e knows of the enemy's last sighting.
struct SEnemySighting;
SEnemySighting EnemySighting(CIdeal_Circumstance_Object* e);
// A new prediction from the point start of where the enemy of state e runs,
// into the prediction record x of circumstance c, as far as the bot's skill
// allows. Returns the number of points.
class CIdealXData_EnemyPredict;
int PredictEnemyRun(CIdeal_Circumstance_Object* c, CIdealXData_EnemyPredict* x, CIdeal_Circumstance_Object* e,
                    CReferenceMapPoint* start);

// A grenade's flight for a duration in steps of 0.1 s (at most 30) over a
// level floor at floorZ; it comes to rest once a bounce leaves it rising
// slower than 50.
void GrenadeFlight(const float* pos, const float* vel, float duration, float floorZ, float* outPos, float* outVel);

// Faults of a labelled procedure: a thrown text passes unchanged, any other
// fault adds "<label> at line <n>" to the call history and goes on.
void PushProcedureFault(const char* label, int line);
// A procedure's body under that fault report; line is its current line.
template <class F> void Guarded(const char* label, int& line, F body)
{
    try {
        body();
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault(label, line);
        throw;
    }
}

// The shared empty procedure: names an AI file may bind that do nothing.
void EmptyProcedure(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*);

// An item's own reference point (its CurPoint and environment index): the
// centre of its box raised by 30, searched from the point it had, within
// its ground object.
void LocateItem(CSObject* item);

// Proposals: a group of the kind on the world's list (null when the pool
// is exhausted), and an alternative of the group's kind in it.
class CIdeal_AI_World;
struct SPossibleOperation;
SPossibleOperation* ProposeGroup(CIdeal_AI_World* w, int kind, CWorld_Event* source);
SPossibleOperation* AddAlternative(CIdeal_AI_World* w, SPossibleOperation* g, CWorld_Event* source, CIdealObject* s,
                                   CIdealObject* parent, CSObject* subject, int iP, const char* sP, float plus);
