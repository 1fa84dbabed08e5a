#pragma once
// Items and the weighing of operations: what a bot needs, the item state's
// ring of passed points and failure positions, and the weighting functions
// that the generic rules share with the characters' rules, weights and item
// searches. The procedures bind by name (each file registers its own).
class CSObject;
class CIdealObject;
class CIdeal_Circumstance_Object;
class CReferenceMapPoint;

// Whether the bot still wants an item of that subtype (false for a health
// item at full health, ammunition near its maximum, a weapon it owns with
// full ammunition, ...). Subtypes the test does not know are always needed.
bool IsItemNeeded(int subtype, CSObject* bot);

// The ring of up to 7 reference points the bot passed while going for the
// item of state s (atoms 5-11; byte 0 of atom 4 the count, byte 1 the last
// index).
void                RecordVisitedPoint(CReferenceMapPoint* p, CIdeal_Circumstance_Object* s);
CReferenceMapPoint* GetVisitedPoint(int index, CIdeal_Circumstance_Object* s);

// The positions from which the item of state s was found unreachable: true
// when one lies within 64 of pos (on every axis too when boxed).
bool NearFailurePosition(CIdeal_Circumstance_Object* s, const float* pos, bool boxed);
// Records pos as a failure position: appended while fewer than 8, then
// over the oldest in a ring.
void AddFailurePosition(CIdeal_Circumstance_Object* s, const float* pos);

// Weapons by fighting index (0 pistol .. 8 supersonic): the owned bit, the
// ammunition slot (-1 none) and the full count the rules reckon with.
int WeaponBit(int weapon);
int WeaponAmmoSlot(int weapon);
int WeaponFullCount(int weapon);

// The damage of a hurting trigger over the point, when above 10; else 0.
float HurtingDamage(CReferenceMapPoint* p);

// The seconds a bot at from needs to reach to at full run (pl_maxspeed).
float RunTime(const float* from, const float* to);
// Whether an item that comes back at the level time back is worth going
// for by a bot run seconds from it: back by the time the bot could reach
// it, with 5 s to spare. The searches offer what passes and the take check
// keeps what passes, so an item offered is not dropped at once.
bool ItemBackInTime(float back, float now, float run);

// The near-point factor: how much ground the bot's neighbourhood of n
// points covers (n / 48, each step above 1 and 2 counting 0.4).
float NearFactor(int nearPoints);

// The weighting functions; each gives 0 or false without its bot or state.
bool  HasAmmoForCurrentWeapon(CSObject* bot);
// The owned weapons that have ammunition, without the pistol.
int   GetUsableWeapons(CSObject* bot);
// How much the bot wants an item of that subtype.
float GetItemNeed(int subtype, CSObject* bot);
// What the enemy of state e can do to the bot at the vector v from the bot.
float GetEnemyFirepower(CIdeal_Circumstance_Object* e, const float* v);
float GetOwnFirepower(CSObject* bot);
// How much the enemy of state e can take: its health and armour estimate.
float GetEnemyToughness(CIdeal_Circumstance_Object* e);

// The item searches' shared terms: the near-point factor of a neighbourhood
// of that many points; the damage of the hurting trigger over an item's
// point (0 unless above 10); whether a seen item stands beside the bot on
// its floor (height difference below the limit, cut to a whole number first
// when asked).
float NearPointFactor(int nearPoints);
float ItemPointHurtDamage(CReferenceMapPoint* p);
bool  ItemAtHand(CSObject* bot, CIdeal_Circumstance_Object* s, CSObject* item, float dzLimit, bool truncate);
