#pragma once
// Global name table: every distinct text once, hashed for lookup and
// numbered for direct indexing. Built into the render drivers too, so it
// uses nothing of the engine but gpSystem and gpMalloc.

// Modes of CName::CName.
enum
{
    NAME_FIND = 0,      // look up only; 0 when absent
    NAME_ADD = 1,       // add when absent
    NAME_PERMANENT = 2  // add when absent, never freed
};

enum { NAME_FLAG_PERMANENT = 1 };
enum { NAME_HASH_SIZE = 8192 };
// Characters of a text that take part in hashing.
enum { NAME_HASH_CHARS = 64 };

struct SNameEntry
{
    int         mnIndex;
    int         mnFlags;
    SNameEntry* mpNext;
    // The whole text follows the entry in the same block.
    char*       mfText() { return reinterpret_cast<char*>(this + 1); }
};

class CName
{
public:
    int mnIndex;

    CName() : mnIndex(0) {}
    explicit CName(int index) : mnIndex(index) {}
    CName(const char* text, int mode);

    const char* mfGetText() const;
    bool operator==(const CName& o) const { return mnIndex == o.mnIndex; }
    bool operator!=(const CName& o) const { return mnIndex != o.mnIndex; }

    static void mfCheckHardcoded();
    static void mfShutdown();

    static unsigned    mfHash(const char* text);
    static int         mfCount();
    static SNameEntry* mfEntry(int index);
};
