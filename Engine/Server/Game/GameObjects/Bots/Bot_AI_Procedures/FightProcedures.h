#pragma once
// How a bot fights: choosing the enemy, the style and the weapon, moving by
// the style, aiming and firing each weapon, and getting out of the way of
// projectiles and enemy fire. The procedures bind by name (each file
// registers its own); these are the operations they share and that the
// characters' own procedures call.
class CIdealObject;
class CIdeal_Objective_Object;
class CIdeal_Circumstance_Object;
class CIdeal_Procedure_Object;
class CIdeal_AI_World;
class CSObject;
class CReferenceMapPoint;
struct SPossibleOperation;

// Weapons by fighting index 0 (pistol) .. 8 (supersonic).
enum { FIGHT_WEAPONS = 9 };
// The fire objective's template name of a weapon ("OB_PISTOL_Fire" outside 1..8).
const char* FireObjectiveName(int weapon);
// Asks the bot input for weapon 1..8 through the world's button word (bit 15 + index);
// other indices ask nothing.
void SetWeaponWish(CIdeal_AI_World* w, int weapon);

// The weights procedure of a fight: for each style (duel, prosecution,
// evasion) its weapon and weight; null outputs are not written.
typedef void (*FightingWeightsProc)(CIdeal_Objective_Object* f, int* duelWeapon, int* duelWeight, int* prosWeapon,
                                    int* prosWeight, int* evasWeapon, int* evasWeight);
void GetFightingWeights_AND_Weapons(CIdeal_Objective_Object* f, int* duelWeapon, int* duelWeight, int* prosWeapon,
                                    int* prosWeight, int* evasWeapon, int* evasWeight);
// The weapon the objective's nearest enemy is to be fought with (its wish
// set), -1 while the bot is dead or a fight runs, -2 without objective or
// weights procedure.
int SelectFightingWeapon(CIdeal_Objective_Object* o, FightingWeightsProc w);

// Fire objectives.
bool IsFireObjective(CIdealObject* o);
// Frees every fire objective that is not the named one for the enemy;
// returns how many went.
int  RemoveOtherFireObjectives(const char* name, CSObject* enemy, CIdealObject* caller);
// Where the entity will be after t seconds, with a random sideways spread.
void PredictEnemyPosition(CSObject* e, float t, float* out);
// The checks' common start: the end code (0 goes on) and its text.
int  FireCheckPrologue(CIdeal_Objective_Object* o, CSObject* bot, int ammo, const char** text);
// True when weapon k is in hand; otherwise asks for it.
bool SelectBotWeapon(int k, CSObject* bot, CIdeal_Objective_Object* o);
// The fire checks' rate gates: whether the shot passes now (stamping the
// objective's atoms as the gate does). s is skill digit 0.
bool SingleShotGate(CIdeal_Objective_Object* o, int s, float step);
bool BurstGate(CIdeal_Objective_Object* o, int s);

// Fighting styles.
bool CheckStepDirection(CSObject* bot, float* dir);
// The points a style target field rates, with their scores.
struct SPointCandidates
{
    enum { MAX = 256 };
    CReferenceMapPoint* p[MAX];
    float               score[MAX];
    int                 n = 0;

    // The neighbourhood of start within depth levels, every score 0.
    void mfTake(const CReferenceMapPoint* start, int depth);
    // The index of the highest score (the first on ties), -1 when none
    // is above -1000000.
    int  mfBest() const;
    int  mfIndexOf(const CReferenceMapPoint* q) const
    {
        for (int i = 0; i < n; i++)
            if (p[i] == q)
                return i;
        return -1;
    }
};

// Dodging: the rating of a move from its nearest approach a to a
// projectile and its nearest distance b to a blast point (lower is better).
float DangerScore(float a, float b);
inline bool DangerSafe(float a, float b) { return b > 200 && a > 64; }
// A straight run or a jump over the next 2 s against the projectiles of the
// chain (grenades or rockets): out a and b.
void GrenadeRunDanger(CIdeal_Circumstance_Object* chain, const float* dir, float speed, const float* start, float* a,
                      float* b);
void GrenadeJumpDanger(CIdeal_Circumstance_Object* chain, const float* dir, float speed, const float* start, float* a,
                       float* b);
void RocketRunDanger(CIdeal_Circumstance_Object* chain, const float* dir, float speed, const float* start, float* a,
                     float* b);
void RocketJumpDanger(CIdeal_Circumstance_Object* chain, const float* dir, float speed, const float* start, float* a,
                      float* b);
float GrenadeJumpRating(const float* start, const float* v, CIdeal_Circumstance_Object* chain, CSObject* bot);
float RocketJumpRating(const float* start, const float* v, CIdeal_Circumstance_Object* chain, CSObject* bot);
float JumpLandingPenalty(const float* start, const float* v, CSObject* bot);
// The general dodger's lottery over the eleven weights: the first option
// whose running sum exceeds total * pick (10 when none does).
int  DodgeLottery(const float* w, float pick);

// Faults of a procedure labelled without a line: the label goes into the
// call history and the fault goes on.
void PushProcedureLabel(const char* label);
// Runs a procedure's body under its label: a thrown text passes unchanged,
// any other fault gets the label first.
template <class Body> void RunLabelled(const char* label, Body body)
{
    try {
        body();
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureLabel(label);
        throw;
    }
}
