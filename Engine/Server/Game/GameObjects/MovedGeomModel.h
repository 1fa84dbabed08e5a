#pragma once
// The base of every server object shaped by a piece of level geometry: the
// move record, constant-speed, accelerated and angular moves, the think that
// runs the pending move step named by think_func_id, cargo, and the ring of
// movers the world object walks.
#include "Engine/Server/Game/GameObjects/SObject.h"

// Think states of the shared move steps.
enum
{
    MGM_FIT_TEAM_SPEED = 1,
    MGM_ROTATE_STEP    = 4,
    MGM_ROTATE_APPROACH = 5,
    MGM_ROTATE_ARRIVE  = 6,
    MGM_SLIDE_STEP     = 7,
    MGM_SLIDE_APPROACH = 9,
    MGM_SLIDE_ARRIVE   = 10,
    MGM_ACCEL_STEP     = 11,
    MGM_ACCELERATE     = 12,
    MGM_PLAN_ACCEL     = 13,
};

// Position states of doors, platforms and buttons.
enum
{
    MOVE_STATE_TOP   = 0,   // at the far end
    MOVE_STATE_BOTTOM = 1,  // at the start end
    MOVE_STATE_UP    = 2,   // moving to the far end
    MOVE_STATE_DOWN  = 3,   // moving back
};

enum { MGM_CARGO_KEYS = 16, MGM_CARGO_ENTRIES = 20 };

struct SMoveInfo
{
    float     start_origin[3];
    float     start_angles[3];
    float     end_origin[3];
    float     end_angles[3];
    float     final_poi[3];        // goal: a position, or angles for angular moves
    float     accel;               // per 0.1 s step
    float     speed;               // units/s, units per step (accelerated), degrees/s (angular)
    float     decel;               // per 0.1 s step
    float     distance;
    float     wait;                // negative: stay
    int       state;
    float     dir[3];
    float     current_speed;
    float     move_speed;
    float     next_speed;
    float     remaining_distance;
    float     decel_distance;
    ThinkFunc endfunc;             // kept in save games only
    int       endfunc_id;          // think state entered when the move ends
    float     lip;
};

struct SMGMCargoEntry
{
    const char*   name;
    CSObject*     object;
    int           words[4];
    unsigned char flag;
};

struct CMGMCargoList
{
    int            count;          // highest used entry + 1
    int            second;
    SMGMCargoEntry entries[MGM_CARGO_ENTRIES];
};

class CS_MovedGeomModel_Object : public CSObject
{
public:
    float         last_move_time;
    float         movedir[3];
    SMoveInfo     moveinfo;
    float         lip;
    unsigned char Ostanovka;
    SListLink     moverLink;       // in the mover list
    const char*   cargoName[MGM_CARGO_KEYS];
    const char*   runsound;
    const char*   stopsound;
    const char*   startsound;
    const char*   staisound;
    const char*   blocksound;
    float         lastBlockSoundTime;
    float         blocksoundpause;
    CMGMCargoList cargoList;
    // Slot and global id of the activator, to tell it still lives.
    int           activatorNum = -1;
    int           activatorId = 0;

    CS_MovedGeomModel_Object();

    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_MovedGeomModel_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfBlocked(CSObject* other) override;
    int         mfResolveSaveReferences() override;
    void        mfFindTarget() override;
    void        mfThink() override;

    // The move operations, in slot order.
    virtual void mfPrepareMover();
    virtual void mfFinishMove();
    virtual void mfFitTeamSpeed();
    virtual void mfRotateTo(const float* goal, int endState);
    virtual void mfMoveTo(const float* goal, int endState);
    virtual void mfRotateStep();
    virtual void mfRotateApproach();
    virtual void mfRotateArrive();
    virtual void mfSlideStep();
    virtual void mfAccelApproach();
    virtual void mfSlideApproach();
    virtual void mfSlideArrive();
    virtual void mfAccelStep();
    virtual void mfAccelerate();
    virtual void mfPlanAccel();

    // Cargo_Origin while carried, else origin; the same for the angles.
    float* mfPosition() { return carrier ? Cargo_Origin : origin; }
    float* mfAngles() { return carrier ? Cargo_Angles : angles; }
    // Publishes the current linear motion for the clients (not while carried).
    void   mfPublishTrajectory(float duration);
    void   mfStopTrajectory();
    // A world event for the bots at the box centre; other (when set) is its actor owner.
    void   mfPostWorldEvent(int type, int subtype, float life, float brightness, CSObject* other = nullptr);
    // Loop sound on (a null name turns it off) and a one-shot sound at a point.
    void   mfLoopSound(const char* name);
    void   mfPlaySound(const char* name, const float* point);
    void   mfBoxCentre(float* out) const;
    // The block sound at most once per blocksoundpause, at the point.
    void   mfBlockSound(const float* point);
    // Each sound name that is set and not "none" is precached; "none" clears it.
    void   mfPrecacheSounds(bool noneClears);
    // Joins the mover list once.
    void   mfJoinMoverList();
    // The think in that many seconds with that state.
    void   mfThinkIn(float seconds, int state);
    // Stores the activator; mfActivator gives it back while it is still
    // that object of the server, else null (and forgets it).
    void      mfSetActivator(CSObject* act);
    CSObject* mfActivator();

    static CClassInfo msClassInfo;
};

extern const SFieldDesc MoverKeyFields[];
extern const SFieldDesc MoverSaveFields[];

// The ring of movers (through CS_MovedGeomModel_Object::moverLink).
SListLink* MoverList();
inline CSObject* MoverOfLink(SListLink* l) { return LINK_OWNER(CS_MovedGeomModel_Object, moverLink, l); }
// The moved-geometry object behind an object, or null.
CS_MovedGeomModel_Object* AsMovedGeomModel(CSObject* obj);
// Whether the pointer is still an object of the server's table (read
// without touching the object it points at).
bool IsLiveObject(const CSObject* obj);
