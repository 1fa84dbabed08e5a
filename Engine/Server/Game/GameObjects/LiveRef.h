#pragma once
// A link to another object that survives the object: kept by slot number
// and global id, so a freed or replaced object is seen as gone without
// touching its memory.
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"

struct SLiveRef
{
    int num = -1;
    int id = 0;

    void      mfSet(const CSObject* obj)
    {
        num = obj ? obj->s.Id : -1;
        id = obj ? obj->global_id : 0;
    }
    void      mfClear() { num = -1, id = 0; }
    // The object while it lives, else null.
    CSObject* mfGet() const;
    // The pointer when it still names the object this link was set to.
    CSObject* mfCheck(CSObject* obj) const { return obj && mfGet() == obj ? obj : nullptr; }
};

inline CSObject* SLiveRef::mfGet() const
{
    return G_ObjectAlive(num, id) ? gServer.mpObjects[num] : nullptr;
}
