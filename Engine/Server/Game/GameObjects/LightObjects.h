/*
 * Declares the level objects that react to use, touch or time, together with the type records that
 * stand for a light style and a shock wave. Each working class pairs its key fields with a field
 * table declared at the end, and its parse and write methods go through that table. Values are raw
 * level input until mfSpawn has run. The light depends on the style type record to recognize the
 * object it takes its style number from.
 */
#pragma once
// Objects that shape a level's surroundings: switchable lights and their
// styles, ambient speakers, the gravity trigger and the look-at trigger.
#include "Engine/Server/Game/GameObjects/Projectiles.h"
#include "Engine/Server/Game/GameObjects/Triggers.h"
#include "Engine/Server/Game/GameObjects/ServiceObjects.h"

// Switched by mfUse when its style number is 32 or higher. It may free itself at spawn, or while
// finding targets when its named style does not exist.
class CS_Light_Object : public CSObject
{
public:
    // Target name of a style object, consulted only while the light has no style number of its
    // own; null when unset.
    const char* lightstylename;

    CS_Light_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Light_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    int         mfResolveSaveReferences() override;
    void        mfFindTarget() override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

// Type record only: no factory makes one.
class CS_LightStyle_Object : public CSObject
{
public:
    static CClassInfo msClassInfo;
};

// Type record only, under the debris record: no factory makes one.
class CS_ShockWave_Object : public CS_Moved_Object
{
public:
    static CClassInfo msClassInfo;
};

enum { SPEAKER_NOISES = 8 };

// Plays a weighted random noise on a timer, or loops its first noise, depending on the two low
// spawnflags bits.
class CS_Target_Speaker_Object : public CS_Service_Object
{
public:
    // Index of the noise drawn last, which lowers its weight in the next draw.
    int         lastNoise;
    // Length of the unbroken run of set noises from index 0, worked out at spawn; 0 leaves the
    // speaker without a timer or a loop.
    int         noiseCount;
    // Upper bound in seconds of the random part added to the wait.
    float       randomwait;
    float       volume;        // 0..255 after spawn
    float       attenuation;
    const char* noise[SPEAKER_NOISES];
    // Whether the loop is on now; mfLoop keeps it in step with the published sound, and mfUse
    // reads it to toggle.
    int         loopOn;

    CS_Target_Speaker_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Target_Speaker_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfSpawn() override;
    void        mfThink() override;

    // The next noise by weight (the last one weighs a quarter); null for none.
    const char* mfPickNoise();

    static CClassInfo msClassInfo;

private:
    void mfPlayOnce();
    void mfLoop(bool on);
};

// Works by correcting the vertical speed of what touches it, frame by frame, so the effect ends
// when the touching does.
class CS_Trigger_Gravity_Object : public CS_Trigger_Object
{
public:
    int   run;       // enabled
    float gravity;

    CS_Trigger_Gravity_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Trigger_Gravity_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    int         mfResolveSaveReferences() override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

// Shows its message and plays its voice at the player who looks at it, then pauses or frees
// itself.
class CS_ViewVoice_Object : public CSObject
{
public:
    // Optional sound; with null the trigger can still show its message.
    const char* voice;

    CS_ViewVoice_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_ViewVoice_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    int         mfResolveSaveReferences() override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

// These tables end with a row whose name is null, which is where walks over them stop.
extern const SFieldDesc LightKeyFields[];
extern const SFieldDesc SpeakerKeyFields[];
extern const SFieldDesc GravityKeyFields[];
extern const SFieldDesc ViewVoiceKeyFields[];

// Plain functions, so that objects without a class of their own can use them as callbacks.
void light_use(CSObject* self, CSObject* other, CSObject* activator);
void LightThink(CSObject* self);
