#pragma once
// Effectors as a render object keeps them, for render doubles of the client
// game's tests: records by name in a table of their own (index from 1; names
// beginning "missing" have no script), own instances from 1536 on, and the
// instances freed, in order.
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "RenderDll/Common/Effector.h"

// An effector whose sequence plays for a while (0: for good).
struct STimedEf : SEffector
{
    float mLife = 0;
    int mfIsPlaying(SEfOwnerTime* owner, float time) override
    {
        return mLife <= 0 || time - owner->mStartTime < mLife;
    }
};

class CEffectorTable
{
public:
    SEffector*  mTable[MAX_EF_SLOTS] = {};
    SEffector** mpTable = mTable;
    std::map<std::string, STimedEf*> mByName;
    std::vector<int> mFreed;
    int mnClones = 0;

    ~CEffectorTable()
    {
        for (SEffector* e : mTable)
            delete e;
    }
    SEffector* mfForName(const char* name)
    {
        STimedEf*& e = mByName[name];
        if (!e)
        {
            e = new STimedEf();     // zeroed: the record has no constructor of its own
            e->mnIndex = (int)mByName.size();
            strncpy(e->msName, name, sizeof e->msName - 1);
            if (!strncmp(name, "missing", 7))
                e->mnFlags |= EF_NOTFOUND;
            mTable[e->mnIndex] = e;
        }
        return e;
    }
    SEffector* mfClone(SEffector* ef)
    {
        STimedEf* c = new STimedEf();
        c->mLife = static_cast<STimedEf*>(ef)->mLife;
        strcpy(c->msName, ef->msName);
        c->mnIndex = FIRST_CLONE_EFFECTOR + mnClones++;
        mTable[c->mnIndex] = c;
        return c;
    }
    void mfFree(SEffector* ef)
    {
        mFreed.push_back(ef->mnIndex);
        mTable[ef->mnIndex] = nullptr;
        delete ef;
    }
    std::string Name(int index) const
    {
        SEffector* e = index >= 0 && index < MAX_EF_SLOTS ? mTable[index] : nullptr;
        return e ? e->msName : "?";
    }
};
