#pragma once
// Dispatch tables: which instructions listen for a world event's (type,
// subtype) pair, and which rules weigh a sentence's pair. One list per type,
// ordered by ascending subtype with one entry per distinct subtype; further
// entries of the same subtype hang in a ring behind the listed one.

class CIdealObject;
class CEvent_ss;

struct SEvent_SS_Vertical_Link
{
    SEvent_SS_Vertical_Link* listPrev = nullptr;   // type list (null ends)
    SEvent_SS_Vertical_Link* listNext = nullptr;
    SEvent_SS_Vertical_Link* ringPrev = this;      // same-subtype ring
    SEvent_SS_Vertical_Link* ringNext = this;
    CEvent_ss*               row      = nullptr;
    unsigned char            subtype  = 255;
    bool                     listed   = false;     // the ring's entry in the type list
    bool                     linked   = false;     // in the table at all
};

// The entries of one object for one type. The entry array is sized when the
// row is filled and never moves while its entries are linked.
class CEvent_ss
{
public:
    CIdealObject*            owner    = nullptr;
    SEvent_SS_Vertical_Link* entries  = nullptr;
    unsigned short           count    = 0;
    unsigned short           type     = 0;

    CEvent_ss() = default;
    CEvent_ss(const CEvent_ss&) = delete;
    CEvent_ss& operator=(const CEvent_ss&) = delete;
    ~CEvent_ss();
    // Count entries from the subtype bytes, stopping early at a 255; 0 empties
    // the row. The row must be out of every table.
    void mfFill(int n, const unsigned char* subtypes);
    void mfEmpty();
};

class CEventSpammer
{
public:
    explicit CEventSpammer(int heads);
    ~CEventSpammer();
    CEventSpammer(const CEventSpammer&) = delete;
    CEventSpammer& operator=(const CEventSpammer&) = delete;

    // 0; -1 for a null row; -2 for a type outside 1..heads-1.
    int  mfInsert(CEvent_ss* row);
    // Takes every entry of the row out of the table and frees the entries.
    void mfClearRow(CEvent_ss* row);
    // Takes every entry out, leaving the rows filled but unlinked.
    void mfUnlinkAll();
    // The listed entry of the pair (visit it and its ring), or null.
    SEvent_SS_Vertical_Link* mfLookup(int type, int subtype) const;
    int  mfHeads() const { return mnHeads; }
    // The first listed entry of a type (the dump walks the lists), or null.
    SEvent_SS_Vertical_Link* mfHead(int type) const
    {
        return type >= 0 && type < mnHeads ? mpHeads[type] : nullptr;
    }

private:
    int                       mnHeads;
    SEvent_SS_Vertical_Link** mpHeads;
};

// Fills an object's six rows from its types (255: none) and subtype rows;
// gives 1 + the position of the last used type.
int FillDispatchRows(CEvent_ss rows[6], CIdealObject* owner, const unsigned char types[6],
                     const unsigned char subtypes[][16]);
