#pragma once
// The free functions the server objects share: finding objects by name,
// firing targets, touching triggers, vector tools, light styles and the
// damage rules.
class CSObject;

// Damage flags.
enum
{
    DAMAGE_RADIUS        = 0x1,
    DAMAGE_NO_ARMOR      = 0x2,
    DAMAGE_NO_KNOCKBACK  = 0x8,
    DAMAGE_ENERGY        = 0x10,
    DAMAGE_NO_PROTECTION = 0x20,
    DAMAGE_NO_RECORD     = 0x40,
    DAMAGE_EVENT_4       = 0x80,
};

// Hit locations.
enum { LOC_UNKNOWN = -1, LOC_BODY = 0, LOC_ARMS = 1, LOC_LEGS = 2, LOC_HEAD = 3 };

extern int gDamageKind;

// Offset of a text field of CSObject, for G_Find.
#define FOFS(field) NORVA_OFFSETOF(CSObject, field)

CSObject*   G_Find(CSObject* after, int fieldOffset, const char* name);
// The same by object number: the number of the next match above after
// (-1 to start), or -1; safe when the object at after has been freed.
int         G_FindNum(int after, int fieldOffset, const char* name);
CSObject*   G_PickTarget(const char* targetname);
CSObject*   G_PickAllTarget(const char* targetname);
void        G_UseTargets(CSObject* obj, CSObject* activator);
void        G_TouchTriggers(CSObject* obj);
void        G_SetMoveDir(float* angles, float* dir);
const char* G_VectorText(const float* v);
float*      G_TempVector(float x, float y, float z);
void        VectorToAngles(const float* dir, float* angles);
void        G_SetLightStyle(int index, const char* text);
int         G_CanDamage(CSObject* target, CSObject* inflictor);
float       ApplyDamage(CSObject* target, CSObject* inflictor, CSObject* attacker, const float* dir,
                        const float* point, const float* v, float damage, float knockback, int flags,
                        int location, int piercing, int bone);
float       ApplyDamageOfKind(CSObject* target, CSObject* inflictor, CSObject* attacker, const float* dir,
                              const float* point, const float* v, float damage, float knockback, int flags,
                              int kind, int location, int piercing, int bone);
float       ArmorProtect(CSObject* target, const float* point, const float* v, float damage, int rate,
                         int flags, int location);
void        ApplyRadiusDamage(CSObject* inflictor, CSObject* attacker, float damage, CSObject* ignore,
                              float radius, int kind);
float       FallingDamage(float speed, int squared);
void        G_Killed(CSObject* target, CSObject* inflictor, CSObject* attacker, float damage,
                     const float* point);
int         G_OnSameTeam(CSObject* a, CSObject* b);
// The next solid, live object after `after` (from the first when null) whose
// box lies within the radius of the point; null at the end.
CSObject*   FindSolidInRadius(CSObject* after, const float* point, float radius);
// Light styles of the server.
const char* G_LightStyle(int index);
