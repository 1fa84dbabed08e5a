#pragma once
// Spawning by classname: the factories of the server object classes and the
// spawn functions that CSObject::mfCallSpawn dispatches to.
#include "Engine/Server/Game/GameObjects/SObject.h"

typedef void (*SpawnFunc)(CSObject* obj);

struct SSpawnFunction
{
    const char* classname;   // null ends the table
    SpawnFunc   spawn;
};

extern const SSpawnFunction SpawnFunctionTable[];

// The factory of a class: a new object with the name and pair it was asked for.
template <class T>
CNorvaObject* MakeSObject(const char* name, int type, int subtype)
{
    T* obj = new T();
    obj->classname = name;
    obj->ObjectType = type;
    obj->ObjectSubType = subtype;
    return obj;
}

// Spawn functions of the table.
void SpawnPlayerStart(CSObject* obj);
void SpawnWorldspawn(CSObject* obj);
void SpawnLight(CSObject* obj);
void SpawnPlanet(CSObject* obj);
void SpawnPathCorner(CSObject* obj);
void SpawnTriggerMultiple(CSObject* obj);
void SpawnTriggerOnce(CSObject* obj);
void SpawnTriggerRelay(CSObject* obj);
void SpawnTriggerHurt(CSObject* obj);
void SpawnTriggerDelay(CSObject* obj);
void SpawnModel(CSObject* obj);
void SpawnMotModel(CSObject* obj);
void SpawnTargetPortal(CSObject* obj);
void SpawnFuncPortal(CSObject* obj);
void SpawnClientEffect(CSObject* obj);
void SpawnMapEffect(CSObject* obj);

// One note per unknown classname and level; the level spawn clears the list.
void NoteUnknownClassname(const char* classname);
void ClearUnknownClassnameNotes();
