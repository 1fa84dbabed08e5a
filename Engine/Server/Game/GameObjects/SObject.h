#pragma once
// The base of every server game object: the game fields, the network state
// sent in snapshots, the callbacks, the per-frame move and the events,
// sounds and world events it makes.
#include <cstdio>
#include "Engine/App/NorvaObject.h"
#include "Engine/App/FactoryRegistry.h"
#include "Engine/App/ListLink.h"
#include "Engine/Net/NetState.h"
#include "Shared/Basic/MathLib.h"
#include "RenderDll/Common/Models/AnimState.h"

class CSObject;
class CEntityDictionary;
class CWorld_Event;
class CWorld_Event_Heap;
struct SServerClient;
struct SSurface;   // a level surface, as a trace reports it

// Callbacks; each is registered under a name for save games.
typedef void (*ThinkFunc)(CSObject* self);
typedef void (*TouchFunc)(CSObject* self, CSObject* other, SPlane* plane, SSurface* surface);
typedef void (*UseFunc)(CSObject* self, CSObject* other, CSObject* activator);
typedef void (*BlockedFunc)(CSObject* self, CSObject* other);
typedef void (*PainFunc)(CSObject* self, CSObject* other, float kick, float damage);
typedef void (*DieFunc)(CSObject* self, CSObject* inflictor, CSObject* attacker, float damage,
                        const float* point);

// The model-info block: the skeletal model's animation state and the bone
// controllers.
typedef SAnimChannel SModelChannel;
enum { MODEL_CHANNELS = NUM_ANIM_CHANNELS, MODEL_BONE_CONTROLLERS = NUM_BONE_CONTROLLERS };

// Object flags and server flags used across the game code.
enum
{
    FL_GODMODE      = 0x40,
    FL_ONGROUND     = 0x200,
    FL_NOKNOCKBACK  = 0x40000,

    SVF_NOCLIENT    = 0x1,
    SVF_DEADBODY    = 0x2,
    SVF_MONSTERCLIP = 0x4,
    SVF_NOORIGIN    = 0x8,
    SVF_NOANGLES    = 0x10,
    SVF_BROADCAST   = 0x20,
    SVF_HEARING     = 0x40,
};

// Body parts of the wound code.
enum { BODY_PARTS = 4 };

class CSObject : public CNorvaObject, public CModelUser
{
public:
    // Fields, in their order.
    SListLink     hashLink;            // in the server's object hash bucket
    CSObject*     teamchain;
    float         touch_debounce_time;
    CSObject*     enemy;
    float         dmg;
    float         origin[3];
    float         velocity[3];
    float         nextthink;           // 0 or less none; -1 once freed
    const char*   target;
    CSObject*     target_obj;
    CSObject*     back_target_obj;
    int           spawnflags;
    int           flags;
    float         health;
    float         avelocity[3];
    float         angles[3];
    CSObject*     owner;
    float         mins[3], maxs[3];
    short         waterlevel;
    unsigned char movetype;
    unsigned char solid;
    float         speed;
    const char*   classname;
    const char*   targetname;
    float         takedamage;
    float         max_health;
    int           clipmask;
    float         absmin[3], absmax[3];
    float         mass;
    CSObject*     groundobject;
    float         gib_health;
    const char*   clefname;
    CSObject*     activator;
    const char*   message;
    float         radius;
    TouchFunc     touch;
    UseFunc       use;
    ThinkFunc     think;
    BlockedFunc   blocked;
    PainFunc      pain;
    DieFunc       die;
    float         wait;
    int           watertype;
    SModelInfo    modelinfo;
    SObjectState  s;                   // s.Id is the object's number
    PlayerState*  ps;                  // owned; null for non-players
    SServerClient* client;             // null for objects no client drives
    int           svflags;
    float         eventTime;
    int           freeAfterEvent;
    float         DropOfBlood;
    short         wound[BODY_PARTS];
    float         bleeding[BODY_PARTS];
    signed char   piercing[BODY_PARTS];
    int           mTeam;
    int           global_id;
    int           freed;
    // World link, kept by the server world.
    SListLink     area;
    int           linkcount;
    int           num_clusters;        // -1: too many, use headnode
    int           clusternums[16];
    int           headnode;
    int           areanum, areanum2;   // -1 none
    float         freetime;
    SListLink     cargo;               // head of the carried objects
    SListLink     carrierLink;         // in the carrier's cargo ring
    CSObject*     carrier;
    unsigned char bCarrier;
    signed char   deadflag;
    CSObject*     pickChain;
    CSObject*     foundChain;          // next match of the last radius search
    float         Cargo_Origin[3];
    float         Cargo_Angles[3];
    CSObject*     cargoMover;
    float         launchTime;
    int           think_func_id;
    int           ObjectSubType;
    int           ObjectType;
    // The bots' navigation: the ring of the map's carried records (points
    // and clusters riding on this object) with its in-use flag, and the
    // reference point the object stands in with its environment index.
    SListLink     carriedRecords;
    unsigned char bCarriesRecords;
    class CReferenceMapPoint* CurPoint;
    unsigned char CurPointEnv;
    // Damage taken by each zone of a skeletal model, and its level (0-2).
    float         zoneDamage[NUM_DAMAGE_ZONES] = {};
    unsigned char zoneLevels[NUM_DAMAGE_ZONES] = {};

    CSObject();

    // What the skeletal model reads and writes on the object.
    float*        mfModelOrigin() override { return origin; }
    float*        mfModelAngles() override { return angles; }
    float*        mfModelEventTime() override { return &eventTime; }
    float*        mfZoneDamage() override { return zoneDamage; }
    unsigned char* mfZoneLevels() override { return zoneLevels; }
    unsigned char mfModelSkin() override { return s.ModEfNum; }

    // Virtual operations, in slot order (the first 23 are the root's).
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    void        mfApplyFields(CEntityDictionary* dict) override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    void        mfParseFieldValue(void* block, const SFieldDesc* d, const char* text) override;
    void        mfPrintFieldValue(FILE* f, void* block, const SFieldDesc* d) override;
    void*       mfFieldBlock(const SFieldDesc* d, void* extra) override;
    ~CSObject() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    virtual void          mfSaveObjectFields(FILE* f);
    virtual int           mfReserved24();
    virtual CWorld_Event* mfAddWorldEvent(CWorld_Event_Heap* heap, int event_type, int event_sub_type,
                                          float Life_time, float Brightness, int channel, int law_type,
                                          float max_radius, float min_radius);
    virtual void          mfBlocked(CSObject* other);
    virtual void          mfDie(CSObject* self, CSObject* inflictor, CSObject* attacker, float damage,
                                const float* point);
    virtual int           mfResolveSaveReferences();
    virtual void          mfFindTarget();
    virtual void          mfUse(CSObject* other, CSObject* activator);
    virtual void          mfTouch(CSObject* other, SPlane* plane, SSurface* surface);
    virtual void          mfSpawn();
    virtual void          mfThink();
    virtual void          mfUnlink();
    virtual void          mfMove();
    virtual void          mfOnCreate(int argument);
    virtual CSObject*     mfThrowDebris(const char* classname, float speed, float x, const float* point);
    virtual void          mfLink();

    // Non-virtual operations.
    void     mfSetOrigin(const float* point);
    void     mfSetMinMax(const float* mn, const float* mx);
    int      mfSetModel(const char* name);
    void     mfSetBoxFromModel(const char* name);
    void     mfAddEvent(int event, int parm);
    void     mfAddPlayerEvent(int event, int parm);
    void     mfSound(int x, const char* name, float volume);
    void     mfPositionedSound(int x, const char* name, const float* point, float volume);
    void     mfRandomSpin(float speed);
    int      mfWoundBits();
    float    mfJumpSpeed();
    CSObject* mfFindCarrier();
    int      mfHashKey();
    void     mfSaveObject(FILE* f, const char* text);
    void     mfApplyMapKeys(CEntityDictionary* dict);
    int      mfResolveReferences(const SFieldDesc* table);

    // Reads the next block of entity text into dict; returns the position
    // after its closing brace, or null at the end of the text or on an error
    // (then gEntityParseError holds the message).
    static const char* mfParse(CEntityDictionary* dict, const char* text);
    // The spawn dispatch by classname: item rows, then the spawn functions.
    static void        mfCallSpawn(CSObject* obj);

    static CClassInfo  msClassInfo;  // "CSObject"
};

// The registry of the server object classes.
#define gObjectFactories (*GetSObjectRegistry())

// Field tables.
extern const SFieldDesc MapKeyFields[];
extern const SFieldDesc SaveFields[];

// Error text of the last failed CSObject::mfParse; empty after a good one.
extern char gEntityParseError[256];

// Unknown map keys: off while entity text is only being looked at.
extern int gbHandleUnknownMapKeys;
int HandleUnknownMapKey(CSObject* obj, const char* key, const char* value);

// Level keys that name console variables, applied by the level spawn.
struct SMapVariable
{
    char* mpName;
    char* mpValue;
};
int                 MapVariableCount();
const SMapVariable* MapVariable(int index);
void                ClearMapVariables();

// Free functions around the objects.
CSObject* G_SpawnObject();
void      G_FreeObject(CSObject* obj);
// While one lives (the server's object pass, a client's commands), an object
// freed by G_FreeObject leaves the table at once but its memory stays until
// the outermost one ends, so code that ran its think, touch or use may still
// read its freed flag. Freeing such an object again does nothing.
class CDeferredFrees
{
public:
    CDeferredFrees();
    ~CDeferredFrees();
    CDeferredFrees(const CDeferredFrees&) = delete;
    CDeferredFrees& operator=(const CDeferredFrees&) = delete;
};
void      G_GlobalSound(int x, const char* name, float volume);
CSObject* G_TempObject(int type, const float* point);
CSObject* G_TempEvent(int type, const float* point, int parm);
// Whether the object numbered num is still the one with that global id;
// touches no pointer of a freed object.
bool      G_ObjectAlive(int num, int global_id);
