#pragma once
// The per-object caches of AI objects found by name: units chained into
// hash buckets, validated by the object's serial (its global id), replaced
// round-robin.
#include <cstdint>
#include <cstdio>

class CIdealObject;
class CSObject;

class CIdealObjectCache
{
public:
    CIdealObject* mpOwner = nullptr;

    CIdealObjectCache() = default;
    virtual void          mfSetUnit(int unit, CIdealObject* obj, bool withAttached);
    virtual CIdealObject* mfGetUnit(int unit);
    virtual int           mfGetUnitCount();
    virtual void          mfDump(FILE* f);
    virtual void          mfInsert(CIdealObject* obj, int hash);
    virtual int           mfGetSize();
    virtual CIdealObject* mfFind(const char* name, CSObject* entity, int kind, int hash);
    virtual ~CIdealObjectCache();

    // The cache of a size code (0..8; others 32 units), owner not set.
    static CIdealObjectCache* mfCreate(int sizeCode);
    // The key byte of an object: hash + kind + entity key, without the
    // entity when its spawn flags hold 2.
    static int mfKeyByte(CIdealObject* obj, int hash, bool withAttached);
};

// The shared body of the sized caches.
class CIdealObjectCacheUnits : public CIdealObjectCache
{
public:
    void          mfSetUnit(int unit, CIdealObject* obj, bool withAttached) override;
    CIdealObject* mfGetUnit(int unit) override;
    int           mfGetUnitCount() override { return mnUnits; }
    void          mfDump(FILE* f) override;
    void          mfInsert(CIdealObject* obj, int hash) override;
    int           mfGetSize() override { return mnSize; }
    CIdealObject* mfFind(const char* name, CSObject* entity, int kind, int hash) override;

    // Unit word fields: next 0-6, previous 7-13, head of bucket i 14-20,
    // object number 21-30; 127 is none.
    int mfNext(int u) const { return mpWords[u] & 127; }
    int mfPrev(int u) const { return (mpWords[u] >> 7) & 127; }
    int mfHead(int b) const { return (mpWords[b] >> 14) & 127; }
    int mfObjNum(int u) const { return (mpWords[u] >> 21) & 1023; }
    uint32_t mfWord(int u) const { return mpWords[u]; }
    int mfBucketOf(int u) const { return mpBuckets[u]; }
    int mfCacheHead() const { return mnCacheHead; }
    // The bucket table entry of a key byte.
    int mfTable(int key) const;

protected:
    CIdealObjectCacheUnits(int units, int size, uint32_t* words, int* serials, unsigned char* buckets);
    void mfSetField(int u, int at, int v);
    void mfUnlinkUnit(int u);
    void mfPlace(int u, CIdealObject* obj, int key);
    CIdealObject* mfValid(int u);

    int            mnUnits, mnSize;
    uint32_t*      mpWords;
    int*           mpSerials;
    unsigned char* mpBuckets;
    int            mnCacheHead = 0;
};

#define IDEAL_CACHE_CLASS(N, SIZE)                                                        \
    class CIdealObjectCache##N##Knuth : public CIdealObjectCacheUnits                     \
    {                                                                                     \
    public:                                                                               \
        CIdealObjectCache##N##Knuth() : CIdealObjectCacheUnits(N, SIZE, mWords, mSerials, mBuckets) {} \
    private:                                                                              \
        uint32_t      mWords[N];                                                          \
        int           mSerials[N];                                                        \
        unsigned char mBuckets[N];                                                        \
    };
IDEAL_CACHE_CLASS(4, 44)
IDEAL_CACHE_CLASS(8, 76)
IDEAL_CACHE_CLASS(12, 112)
IDEAL_CACHE_CLASS(16, 148)
IDEAL_CACHE_CLASS(24, 220)
IDEAL_CACHE_CLASS(32, 288)
IDEAL_CACHE_CLASS(41, 380)
IDEAL_CACHE_CLASS(48, 444)
IDEAL_CACHE_CLASS(56, 516)
#undef IDEAL_CACHE_CLASS
