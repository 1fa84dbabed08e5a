/*
 * Keeps a fixed number of recently inserted AI objects findable by name, attached entity, kind and
 * hash. The base class stores and finds nothing; mfCreate picks a sized class whose arrays the
 * shared body works on. An inserted object is reduced to a key byte, the key to a bucket, and
 * mfPlace puts the unit at the head of that bucket's chain. A unit holds an object number and a
 * global id instead of a pointer, so mfValid looks the object up anew in the owner's world, and
 * mpOwner must be set before anything can be found.
 */
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObjectCache.h"
#include <strings.h>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"

// ---------------------------------------------------------------- base

void          CIdealObjectCache::mfSetUnit(int, CIdealObject*, bool) {}
CIdealObject* CIdealObjectCache::mfGetUnit(int) { return nullptr; }
int           CIdealObjectCache::mfGetUnitCount() { return 0; }
void          CIdealObjectCache::mfDump(FILE*) {}
void          CIdealObjectCache::mfInsert(CIdealObject*, int) {}
int           CIdealObjectCache::mfGetSize() { return 8; }
CIdealObject* CIdealObjectCache::mfFind(const char*, CSObject*, int, int) { return nullptr; }
CIdealObjectCache::~CIdealObjectCache() {}

CIdealObjectCache* CIdealObjectCache::mfCreate(int code)
{
    // Code 5 has no case of its own and gets 32 units through the default, as does a code outside
    // 0..8.
    switch (code) {
    case 0: return new CIdealObjectCache4Knuth;
    case 1: return new CIdealObjectCache8Knuth;
    case 2: return new CIdealObjectCache12Knuth;
    case 3: return new CIdealObjectCache16Knuth;
    case 4: return new CIdealObjectCache24Knuth;
    case 6: return new CIdealObjectCache41Knuth;
    case 7: return new CIdealObjectCache48Knuth;
    case 8: return new CIdealObjectCache56Knuth;
    default: return new CIdealObjectCache32Knuth;
    }
}

int CIdealObjectCache::mfKeyByte(CIdealObject* obj, int hash, bool withAttached)
{
    if (!obj)
        return 0;
    int e = withAttached && !(obj->SpawnFlags & 2) ? IdealEntityKey(obj->AttachedSObject) : 0;
    return (hash + obj->mfClassTag() + e) & 255;
}

// ---------------------------------------------------------------- sized caches

CIdealObjectCacheUnits::CIdealObjectCacheUnits(int units, int size, uint32_t* words, int* serials,
                                               unsigned char* buckets)
    : mnUnits(units), mnSize(size), mpWords(words), mpSerials(serials), mpBuckets(buckets)
{
    for (int u = 0; u < units; u++) {
        // The arrays belong to the derived class and have no initializers there, so what is
        // written here survives the rest of the construction. Link and head fields start at 127,
        // because 0 is a real unit.
        words[u] = 127u | (127u << 7) | (127u << 14);
        serials[u] = 0;
        buckets[u] = 0;
    }
}

// Each bucket 256 / N times (rounded down or up), in a scrambled order.
int CIdealObjectCacheUnits::mfTable(int key) const { return ((key & 255) * 167 & 255) % mnUnits; }

void CIdealObjectCacheUnits::mfSetField(int u, int at, int v)
{
    mpWords[u] = (mpWords[u] & ~(127u << at)) | ((uint32_t)(v & 127) << at);
}

void CIdealObjectCacheUnits::mfUnlinkUnit(int u)
{
    int next = mfNext(u), prev = mfPrev(u);
    int b = mpBuckets[u];
    if (prev == 127) {
        // A unit in no chain also has 127 as its previous one, so the head is moved only if it
        // really is this unit.
        if (mfHead(b) == u)
            mfSetField(b, 14, next);
    } else {
        mfSetField(prev, 0, next);
    }
    if (next != 127)
        mfSetField(next, 7, prev);
    mfSetField(u, 0, 127);
    mfSetField(u, 7, 127);
}

void CIdealObjectCacheUnits::mfPlace(int u, CIdealObject* obj, int key)
{
    // The unit may still hang in the chain of the object it held before. It has to leave while
    // mpBuckets still names that old bucket.
    mfUnlinkUnit(u);
    int b = mfTable(key);
    int first = mfHead(b);
    mfSetField(u, 7, 127);
    mfSetField(u, 0, first);
    if (first != 127)
        mfSetField(first, 7, u);
    mfSetField(b, 14, u);
    mpBuckets[u] = (unsigned char)b;
    // Only the number bits change: bits 14-20 of this word are the head of bucket u, which has
    // nothing to do with the object in unit u.
    mpWords[u] = (mpWords[u] & ~(1023u << 21)) | ((uint32_t)(obj->mfNum() & 1023) << 21);
    mpSerials[u] = obj->global_id;
}

CIdealObject* CIdealObjectCacheUnits::mfValid(int u)
{
    CIdealObject* owner = mpOwner;
    CIdeal_AI_World* w = owner ? owner->world : nullptr;
    int num = mfObjNum(u);
    if (!w || !w->Objects || num >= IDEAL_MAX_OBJECTS)
        return nullptr;
    CIdealObject* o = w->Objects[num];
    // A slot can be taken by a new object under the same number; the differing global id then
    // makes the unit invalid.
    return o && o->global_id == mpSerials[u] && !o->mfObjFree() ? o : nullptr;
}

void CIdealObjectCacheUnits::mfInsert(CIdealObject* obj, int hash)
{
    if (!obj)
        return;
    // The oldest insertion is overwritten without a search for duplicates, so one object may fill
    // several units.
    int u = mnCacheHead;
    mfPlace(u, obj, mfKeyByte(obj, hash, true));
    mnCacheHead = (u + 1) % mnUnits;
}

void CIdealObjectCacheUnits::mfSetUnit(int u, CIdealObject* obj, bool withAttached)
{
    if (u < 0 || u >= mnUnits || !obj)
        return;
    mfPlace(u, obj, mfKeyByte(obj, obj->hash, withAttached));
}

CIdealObject* CIdealObjectCacheUnits::mfGetUnit(int u)
{
    if (u < 0 || u >= mnUnits || mpSerials[u] == 0)
        return nullptr;
    return mfValid(u);
}

CIdealObject* CIdealObjectCacheUnits::mfFind(const char* name, CSObject* entity, int kind, int hash)
{
    // The sum must match mfKeyByte, or the search walks another bucket. With hash 200, kind 7 and
    // entity key 100 the key is 307 & 255 = 51, then 51 * 167 & 255 = 69, and with 32 units the
    // bucket is 5.
    int b = mfTable((hash + kind + IdealEntityKey(entity)) & 255);
    int steps = 0;
    for (int u = mfHead(b); u != 127 && u < mnUnits && steps++ < mnUnits;) {
        // Read before a possible unlink, which resets the unit's next field to 127 and would end
        // the walk early.
        int next = mfNext(u);
        CIdealObject* o = mfValid(u);
        if (!o) {
            mfUnlinkUnit(u);
        } else if (o->hash == hash && (!entity || o->AttachedSObject == entity) && o->mfClassTag() == kind &&
                   ((!name && !o->name) || (name && o->name && !strcasecmp(name, o->name)))) {
            return o;
        }
        u = next;
    }
    return nullptr;
}

void CIdealObjectCacheUnits::mfDump(FILE* f)
{
    if (!f)
        return;
    fprintf(f, "_________Contents_of_the_cache:_(%2i_units)_________\n", mnUnits);
    fprintf(f, "##|Chain|start|next|prev| IdealObject\n");
    int unused = 0, invalid = 0, used = 0;
    for (int u = 0; u < mnUnits; u++) {
        // This is the head of the bucket numbered u, not of the chain that unit u is in; the Chain
        // column gives that one.
        int head = (mpWords[u] >> 14) & 127;
        if (!mpSerials[u]) {
            fprintf(f, "%2i|%4i |%4i |%4i|%4i|       NULL\n", u, mpBuckets[u], head, mfNext(u), mfPrev(u));
            unused++;
        } else if (CIdealObject* o = mfValid(u)) {
            char d[512];
            o->mfGetDescription(d, sizeof d);
            fprintf(f, "%2i|%4i |%4i |%4i|%4i| %s\n", u, mpBuckets[u], head, mfNext(u), mfPrev(u), d);
            used++;
        } else {
            fprintf(f, "%2i|%4i |%4i |%4i|%4i|      INVALID\n", u, mpBuckets[u], head, mfNext(u), mfPrev(u));
            invalid++;
        }
    }
    fprintf(f, "%i unused units, ", unused);
    fprintf(f, "%i invalid units, ", invalid);
    fprintf(f, "%i used units\n", used);
    fprintf(f, "\n CacheHead = %i\n;", mnCacheHead);
    fprintf(f, "---------------------------------------------------\n");
}
