#pragma once
// The team commanders' records of the assault, capture-the-flag and
// domination modes:
// a commander and 24 soldier entries, indexed by the soldiers' bot numbers,
// filled from role, information and combat-order events and read back by
// the modes' procedures through the record's calls.
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"

enum { TEAM_SOLDIERS = 24 };

// A soldier or target as the records keep it: the object, its global id
// and its slot, checked again before each use.
struct STeamHandle
{
    CSObject* entity = nullptr;
    int       id = 0;
    short     slot = 0;

    void      mfSet(CSObject* o);
    // The object while the slot still holds it alive; else cleared.
    CSObject* mfCheck();
};

struct STeamSoldier
{
    STeamHandle   soldier;
    unsigned char ready = 0;     // assault: ready flag; capture the flag: its second byte
    unsigned char role = 0;      // capture the flag keeps it apart; assault in the state word
    unsigned      state = 0;
    STeamHandle   target;
    // Domination only: the enemy, a value of its procedures, two points.
    STeamHandle   enemy;
    float         value = 0;
    STeamHandle   points[2];
};

// What the two records share: the table, the handle checks, the calls and
// the file; each says how its state word holds role, flags and order.
class CIdealXData_TeamInfo : public CIdealExtendedData
{
public:
    int          commanderNum = 0;
    STeamSoldier soldiers[TEAM_SOLDIERS];

    int  mfCallProcedure(int mode) override;
    int  mfGetSize() override { return (int)sizeof *this; }
    void mfDump(FILE* f) override;
    bool mfSave(const char* path) override;
    void mfLoad(const char* path) override;

    // The entry of an AI bot (its bot number), or -1.
    static int mfEntryOf(CSObject* o);
    // Applies one role, information or combat-order event.
    void mfApplyEvent(class CWorld_Event* e);

    virtual int  mfRole(const STeamSoldier& s) const = 0;
    virtual void mfSetRole(STeamSoldier& s, int role) = 0;
    virtual int  mfOrder(const STeamSoldier& s) const = 0;
    virtual void mfSetOrder(STeamSoldier& s, int order) = 0;
    virtual void mfSetTargetSlot(STeamSoldier& s, int slot) = 0;
    virtual int  mfTargetSlot(const STeamSoldier& s) const = 0;
    // The two flags a soldier carries (assault: bit 6 and ready; capture
    // the flag: carries a flag and prepared).
    virtual int  mfFlag(const STeamSoldier& s, int which) const = 0;
    virtual void mfSetFlag(STeamSoldier& s, int which, int on) = 0;
    virtual const char* mfRoleName(int role) const = 0;
    virtual const char* mfTypeName() const = 0;
    // The kind/sub-kind rows of the record's own table: true when handled.
    virtual bool mfApplyRow(STeamSoldier& s, int index, int kind, int sub, class CWorld_Event* e) = 0;
    virtual void mfWriteEntry(FILE* f, const STeamSoldier& s) = 0;
    virtual bool mfReadEntry(FILE* f, STeamSoldier& s) = 0;

protected:
    void mfInitOrders();
    // One bounded line of the file, false at its end.
    static bool mfLine(FILE* f, char* line, int size);
    STeamSoldier* mfFind(CSObject* o);
    // The bot whose AI holds the record.
    CSObject* mfOwnerBot() const;
    void mfList(bool byRole, int value, int most);
};

class CIdealXData_ASS_TeamInfo : public CIdealXData_TeamInfo
{
public:
    CIdealXData_ASS_TeamInfo() { mfInitOrders(); }
    int  mfRole(const STeamSoldier& s) const override { return s.state & 0x3F; }
    void mfSetRole(STeamSoldier& s, int role) override { s.state = (s.state & ~0x3Fu) | (role & 0x3F); }
    int  mfOrder(const STeamSoldier& s) const override { return (s.state >> 7) & 0x3F; }
    void mfSetOrder(STeamSoldier& s, int o) override { s.state = (s.state & ~(0x3Fu << 7)) | ((o & 0x3Fu) << 7); }
    int  mfTargetSlot(const STeamSoldier& s) const override { return (s.state >> 13) & 0xFFFF; }
    void mfSetTargetSlot(STeamSoldier& s, int v) override
    {
        s.state = (s.state & ~(0xFFFFu << 13)) | ((v & 0xFFFFu) << 13);
    }
    int  mfFlag(const STeamSoldier& s, int which) const override { return which ? s.ready : (s.state >> 6) & 1; }
    void mfSetFlag(STeamSoldier& s, int which, int on) override;
    const char* mfRoleName(int role) const override;
    const char* mfTypeName() const override { return "CIdealXData_ASS_TeamInfo"; }
    bool mfApplyRow(STeamSoldier& s, int index, int kind, int sub, class CWorld_Event* e) override;
    void mfWriteEntry(FILE* f, const STeamSoldier& s) override;
    bool mfReadEntry(FILE* f, STeamSoldier& s) override;
    static CClassInfo msClassInfo;
};

class CIdealXData_CTF_TeamInfo : public CIdealXData_TeamInfo
{
public:
    CIdealXData_CTF_TeamInfo() { mfInitOrders(); }
    int  mfRole(const STeamSoldier& s) const override { return s.role; }
    void mfSetRole(STeamSoldier& s, int role) override { s.role = (unsigned char)role; }
    int  mfOrder(const STeamSoldier& s) const override { return (s.state >> 2) & 0x3F; }
    void mfSetOrder(STeamSoldier& s, int o) override { s.state = (s.state & ~(0x3Fu << 2)) | ((o & 0x3Fu) << 2); }
    int  mfTargetSlot(const STeamSoldier& s) const override { return (s.state >> 8) & 0xFFFF; }
    void mfSetTargetSlot(STeamSoldier& s, int v) override
    {
        s.state = (s.state & ~(0xFFFFu << 8)) | ((v & 0xFFFFu) << 8);
    }
    int  mfFlag(const STeamSoldier& s, int which) const override { return (s.state >> (which ? 0 : 1)) & 1; }
    void mfSetFlag(STeamSoldier& s, int which, int on) override;
    const char* mfRoleName(int role) const override;
    const char* mfTypeName() const override { return "CIdealXData_CTF_TeamInfo"; }
    bool mfApplyRow(STeamSoldier& s, int index, int kind, int sub, class CWorld_Event* e) override;
    void mfWriteEntry(FILE* f, const STeamSoldier& s) override;
    bool mfReadEntry(FILE* f, STeamSoldier& s) override;
    static CClassInfo msClassInfo;
};

class CIdealXData_DOM_TeamInfo : public CIdealXData_TeamInfo
{
public:
    // Domination entries start without a standing order (0).
    CIdealXData_DOM_TeamInfo() = default;
    int  mfRole(const STeamSoldier& s) const override { return s.state & 0xF; }
    void mfSetRole(STeamSoldier& s, int role) override { s.state = (s.state & ~0xFu) | (role & 0xF); }
    int  mfSecond(const STeamSoldier& s) const { return (s.state >> 4) & 3; }
    void mfSetSecond(STeamSoldier& s, int v) { s.state = (s.state & ~0x30u) | ((v & 3u) << 4); }
    // A signed 4-bit order.
    int  mfOrder(const STeamSoldier& s) const override
    {
        int o = (s.state >> 7) & 0xF;
        return o >= 8 ? o - 16 : o;
    }
    void mfSetOrder(STeamSoldier& s, int o) override { s.state = (s.state & ~(0xFu << 7)) | ((o & 0xFu) << 7); }
    int  mfSelector(const STeamSoldier& s) const { return (s.state >> 11) & 1; }
    int  mfTargetSlot(const STeamSoldier& s) const override { return (s.state >> 12) & 0xFFFF; }
    void mfSetTargetSlot(STeamSoldier& s, int v) override
    {
        s.state = (s.state & ~(0xFFFFu << 12)) | ((v & 0xFFFFu) << 12);
    }
    int  mfFlag(const STeamSoldier& s, int which) const override { return which ? mfSelector(s) : (s.state >> 6) & 1; }
    void mfSetFlag(STeamSoldier& s, int which, int on) override;
    const char* mfRoleName(int) const override { return ""; }
    const char* mfTypeName() const override { return "CIdealXData_DOM_TeamInfo"; }
    bool mfApplyRow(STeamSoldier& s, int index, int kind, int sub, class CWorld_Event* e) override;
    void mfWriteEntry(FILE* f, const STeamSoldier& s) override;
    bool mfReadEntry(FILE* f, STeamSoldier& s) override;
    int  mfCallProcedure(int mode) override;
    void mfDump(FILE*) override {}   // the domination record has no dump
    static CClassInfo msClassInfo;
};
