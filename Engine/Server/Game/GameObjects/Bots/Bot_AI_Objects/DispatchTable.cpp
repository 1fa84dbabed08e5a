/*
 * Indexes listeners so that a type and subtype lead straight to the entries waiting for that pair.
 * A row is filled from subtype bytes, then inserted; a lookup walks the type's ascending list to
 * its one listed entry, whose ring holds the others of equal subtype. Rows own the entry arrays
 * and the table only points into them, so a linked row has to leave through mfClearRow or
 * mfUnlinkAll before it is refilled or destroyed.
 */
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/DispatchTable.h"

CEvent_ss::~CEvent_ss() { mfEmpty(); }

void CEvent_ss::mfEmpty()
{
    delete[] entries;
    entries = nullptr;
    count = 0;
}

void CEvent_ss::mfFill(int n, const unsigned char* subtypes)
{
    mfEmpty();
    int used = 0;
    // Bytes 4, 9, 255, 7 give two entries: the 7 behind the terminator is not read, and an n above
    // 16 is cut to 16.
    while (used < n && used < 16 && subtypes[used] != 255)
        used++;
    if (!used)
        return;
    entries = new SEvent_SS_Vertical_Link[used];
    for (int i = 0; i < used; i++) {
        entries[i].row = this;
        entries[i].subtype = subtypes[i];
    }
    count = (unsigned short)used;
}

CEventSpammer::CEventSpammer(int heads) : mnHeads(heads)
{
    mpHeads = new SEvent_SS_Vertical_Link*[heads]();
}

CEventSpammer::~CEventSpammer()
{
    // Rows outliving the table keep no links into it.
    mfUnlinkAll();
    delete[] mpHeads;
}

void CEventSpammer::mfUnlinkAll()
{
    for (int t = 0; t < mnHeads; t++)
        for (SEvent_SS_Vertical_Link* e = mpHeads[t]; e;) {
            // Saved before the ring loop, which resets the links of this entry too.
            SEvent_SS_Vertical_Link* next = e->listNext;
            SEvent_SS_Vertical_Link* r = e;
            do {
                SEvent_SS_Vertical_Link* rn = r->ringNext;
                r->listPrev = r->listNext = nullptr;
                r->ringPrev = r->ringNext = r;
                r->listed = r->linked = false;
                r = rn;
            } while (r != e);
            e = next;
        }
    for (int t = 0; t < mnHeads; t++)
        mpHeads[t] = nullptr;
}

int CEventSpammer::mfInsert(CEvent_ss* row)
{
    if (!row)
        return -1;
    if (row->type < 1 || row->type >= mnHeads)
        return -2;
    SEvent_SS_Vertical_Link*& head = mpHeads[row->type];
    for (int i = 0; i < row->count; i++) {
        SEvent_SS_Vertical_Link* e = &row->entries[i];
        // Entries already in the table are skipped, so inserting a row twice does not link it
        // twice.
        if (e->linked)
            continue;
        SEvent_SS_Vertical_Link* prev = nullptr;
        SEvent_SS_Vertical_Link* at = head;
        // With 2 and 5 listed, a 4 stops at 5 with prev on 2 and goes between them; a second 5
        // stops there too and joins that entry's ring.
        while (at && at->subtype < e->subtype) {
            prev = at;
            at = at->listNext;
        }
        e->linked = true;
        if (at && at->subtype == e->subtype) {
            // The end of the ring is just before its listed entry.
            e->ringNext = at;
            e->ringPrev = at->ringPrev;
            at->ringPrev->ringNext = e;
            at->ringPrev = e;
            continue;
        }
        e->listed = true;
        e->listPrev = prev;
        e->listNext = at;
        if (at)
            at->listPrev = e;
        if (prev)
            prev->listNext = e;
        else
            head = e;
    }
    return 0;
}

void CEventSpammer::mfClearRow(CEvent_ss* row)
{
    if (!row)
        return;
    for (int i = 0; i < row->count; i++) {
        SEvent_SS_Vertical_Link* e = &row->entries[i];
        if (!e->linked)
            continue;
        if (e->listed) {
            // The next entry of the ring inherits the listed place, so the subtype can still be
            // found after this entry goes.
            SEvent_SS_Vertical_Link* heir = e->ringNext != e ? e->ringNext : nullptr;
            SEvent_SS_Vertical_Link* repl = heir ? heir : e->listNext;
            if (heir) {
                heir->listed = true;
                heir->listPrev = e->listPrev;
                heir->listNext = e->listNext;
                if (e->listNext)
                    e->listNext->listPrev = heir;
            } else if (e->listNext) {
                e->listNext->listPrev = e->listPrev;
            }
            if (e->listPrev)
                e->listPrev->listNext = repl;
            else if (row->type < mnHeads)
                mpHeads[row->type] = repl;
        }
        e->ringPrev->ringNext = e->ringNext;
        e->ringNext->ringPrev = e->ringPrev;
        e->ringPrev = e->ringNext = e;
        e->listPrev = e->listNext = nullptr;
        e->listed = e->linked = false;
    }
    // The array is freed last, once nothing in the table points into it.
    row->mfEmpty();
}

SEvent_SS_Vertical_Link* CEventSpammer::mfLookup(int type, int subtype) const
{
    if (type < 1 || type >= mnHeads)
        return nullptr;
    SEvent_SS_Vertical_Link* e = mpHeads[type];
    while (e && e->subtype < subtype)
        e = e->listNext;
    return e && e->subtype == subtype ? e : nullptr;
}

int FillDispatchRows(CEvent_ss rows[6], CIdealObject* owner, const unsigned char types[6],
                     const unsigned char subtypes[][16])
{
    int n = 0;
    for (int i = 0; i < 6; i++) {
        rows[i].owner = owner;
        if (types[i] == 255)
            continue;
        rows[i].type = types[i];
        rows[i].mfFill(16, subtypes[i]);
        // Types 3, 255, 7, 255, 255, 255 give 3, so an unused row can lie below the returned
        // count.
        n = i + 1;
    }
    return n;
}
