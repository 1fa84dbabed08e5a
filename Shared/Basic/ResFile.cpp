/*
 * Reads entries out of pack files through handles that share a fixed set of cached slots, one per
 * path. Building a CResFile only claims a slot; Open then reads the header and follows the chain
 * of directory records, and only after that do the lookup and read methods find entries. Stream,
 * directory, loaded blocks and read cursors belong to the slot and are shared by its handles,
 * while the error text belongs to the handle. A released pack stays open in its slot for the next
 * user until the slot is needed or a close was asked for.
 */
#include "Shared/Basic/ResFile.h"
#include "Shared/Basic/Lzss.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstdarg>
#include <cstring>
#include <strings.h>

#define RES_HEADER_SIZE 20
#define RES_ENTRY_SIZE  88

// A slot with nRefs of 0 may still hold an open pack; it is then a cached one that can be taken
// over.
static SResCacheItem gResCache[RES_CACHE_SIZE];
static char gszMainPack[128];
static float (*gpfnResClock)() = nullptr;
static float gfResTicks = 0;

SResCacheItem* GetResCache()
{
    return gResCache;
}

void SetResFileClock(float (*clock)())
{
    // Stamps from the clock are compared with stamps already in the slots, so switching clocks
    // while packs are cached upsets the choice of the oldest.
    gpfnResClock = clock;
}

static float ResTime()
{
    if (gpfnResClock)
        return gpfnResClock();
    // Without a clock each call counts one up, which still orders the slots by last use.
    return gfResTicks += 1;
}

static int GetLE32(const unsigned char* p)
{
    // The bytes are joined as unsigned so that a high top byte does not overflow a signed shift;
    // FF FF FF FF becomes -1.
    return (int)((unsigned)p[0] | ((unsigned)p[1] << 8) | ((unsigned)p[2] << 16) | ((unsigned)p[3] << 24));
}

// An LZSS stream gives at most 9 bytes for each byte of input.
static bool UnpackedSizeFits(int unpacked, int streamLen)
{
    // The product is taken in 64 bits because nine times a large stream length does not fit an
    // int.
    return unpacked >= 0 && (long long)unpacked <= (long long)streamLen * 9;
}

static void PutLE32(unsigned char* p, int v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// Frees the loaded entries and the directory and closes the stream; the
// in-use state stays with the handles that hold the slot.
static void CloseSlot(SResCacheItem* s)
{
    // Pointers given out by mfFileGetBuf die here.
    if (s->pDir)
    {
        for (int i = 0; i < s->nCount; i++)
            if (s->pDir[i].pData)
                gpMalloc->Free(s->pDir[i].pData);
        gpMalloc->Free(s->pDir);
    }
    s->pDir = nullptr;
    s->nCount = 0;
    if (s->pStream)
        fclose(s->pStream);
    s->pStream = nullptr;
    s->szPath[0] = 0;
    // This drops both the open and the pending-close marks. nRefs is left alone, since handles may
    // still count on the slot.
    s->nFlags &= RESF_INUSE;
    s->nMode = 0;
    s->nFileSize = 0;
}

int InitFileSystem(const char* dataDir)
{
    // Only the path is built, nothing is opened. A long folder name is cut to fit the buffer, and
    // null gives "/Norva.npk".
    snprintf(gszMainPack, sizeof gszMainPack, "%s/Norva.npk", dataDir ? dataDir : "");
    return 0;
}

CResFile::CResFile(const char* path)
{
    mszError[0] = 0;
    if (!path || strlen(path) >= RES_PATH_SIZE)
        path = "";      // too long to keep: Open reports it as unnamed

    int slot = -1;
    // The search includes slots without handles, so a pack released earlier is picked up again
    // with its directory and loaded blocks.
    for (int i = 0; i < RES_CACHE_SIZE; i++)
        if (!strcasecmp(gResCache[i].szPath, path))
        {
            slot = i;
            break;
        }
    if (slot < 0)
    {
        // Among slots without handles, the one with the oldest stamp is evicted. Slots in use are
        // never taken, so running out of them is fatal.
        for (int i = 0; i < RES_CACHE_SIZE; i++)
            if (!gResCache[i].nRefs && (slot < 0 || gResCache[i].fLastUse < gResCache[slot].fLastUse))
                slot = i;
        if (slot < 0)
            gpSystem->mfFatal("CResFile::CResFile: Couldn't find free Cache items");
        SResCacheItem* s = &gResCache[slot];
        // The old pack must be closed before the new path is stored, because CloseSlot empties
        // szPath.
        CloseSlot(s);
        s->nFlags = 0;
        strcpy(s->szPath, path);
    }
    mnSlot = slot;
    SResCacheItem* s = &gResCache[slot];
    s->nRefs++;
    // A close mark already on the slot is kept, so a handle that joins late does not cancel a
    // close asked for earlier.
    s->nFlags |= RESF_INUSE;
    s->fLastUse = ResTime();
}

CResFile::~CResFile()
{
    SResCacheItem* s = &gResCache[mnSlot];
    if (--s->nRefs > 0)
        return;
    s->nRefs = 0;
    s->nFlags &= ~RESF_INUSE;
    // Cursors are rewound only when the last handle goes, so the next user's mfFileRead2 starts at
    // the beginning of each entry.
    for (int i = 0; i < s->nCount; i++)
        s->pDir[i].nCursor = 0;
    if (s->nFlags & RESF_CLOSE)
        CloseSlot(s);
}

void CResFile::mfSetError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The text stays until the next failure replaces it; a later success does not clear it. Check
    // the results of calls, not mfGetError, to learn whether something failed.
    vsnprintf(mszError, sizeof mszError, fmt, args);
    va_end(args);
}

int CResFile::Open(int mode)
{
    SResCacheItem* s = &gResCache[mnSlot];
    // The path is also empty after mfClose has closed the slot, so such a handle cannot open its
    // pack again.
    if (!s->szPath[0])
    {
        mfSetError("CResFile::Open - No Resource name");
        return 0;
    }
    // The mode is ignored here: a pack opened for reading stays so even when another handle asks
    // for update.
    if (s->nFlags & RESF_OPEN)
        return 1;

    // What an earlier failed open left behind.
    if (s->pStream)
        fclose(s->pStream);
    s->pStream = nullptr;
    // Freeing the array alone is enough. nCount is set only at the end of a successful open, so no
    // entry of a failed one can have a loaded block.
    if (s->pDir)
        gpMalloc->Free(s->pDir);
    s->pDir = nullptr;
    s->nCount = 0;

    // The create bit is tested before the other modes and wins over them. The file is truncated at
    // once, and an existing pack loses its contents.
    int create = (mode & 4) != 0;
    if (create)
    {
        s->pStream = NFileOpen(s->szPath, "w+b");
        if (!s->pStream)
        {
            mfSetError("CResFile::Open - Can't create resource file <%s>", s->szPath);
            return 0;
        }
    }
    else if (mode == RESMODE_READ)
    {
        s->pStream = NFileOpen(s->szPath, "rb");
        if (!s->pStream)
        {
            mfSetError("CResFile::Open - Can't open for read resource file <%s>", s->szPath);
            return 0;
        }
    }
    else if (mode == RESMODE_UPDATE)
    {
        s->pStream = NFileOpen(s->szPath, "r+b");
        if (!s->pStream)
        {
            mfSetError("CResFile::Open - Can't open for write resource file <%s>", s->szPath);
            return 0;
        }
    }
    else
    {
        mfSetError("CResFile::Open - Error access mode for file <%s>", s->szPath);
        return 0;
    }
    s->nMode = mode;

    unsigned char hdr[RES_HEADER_SIZE];
    if (create)
    {
        // An empty pack has a count of 0 at byte 12 and a first directory offset of -1 at byte 16,
        // which ends the chain before it starts.
        memcpy(hdr, "NPCK", 4);
        PutLE32(hdr + 4, 1);
        PutLE32(hdr + 8, 0);
        PutLE32(hdr + 12, 0);
        PutLE32(hdr + 16, -1);
        // The flush makes a write error show up here, before the slot is marked open.
        if (fwrite(hdr, 1, RES_HEADER_SIZE, s->pStream) != RES_HEADER_SIZE || fflush(s->pStream))
        {
            mfSetError("CResFile::Open - Error write header in resource file <%s>", s->szPath);
            return 0;
        }
        s->nFileSize = RES_HEADER_SIZE;
        s->nFlags |= RESF_OPEN;
        return 1;
    }

    fseek(s->pStream, 0, SEEK_END);
    long fileSize = ftell(s->pStream);
    fseek(s->pStream, 0, SEEK_SET);
    if (fileSize < RES_HEADER_SIZE || fread(hdr, 1, RES_HEADER_SIZE, s->pStream) != RES_HEADER_SIZE)
    {
        mfSetError("CResFile::Open - Error read header in resource file <%s>", s->szPath);
        // From here on a failed open leaves the stream, and perhaps the directory, in the slot.
        // The next Open or CloseSlot releases them.
        return 0;
    }
    if (memcmp(hdr, "NPCK", 4))
    {
        mfSetError("CResFile::Open - Error header-id in resource file <%s>", s->szPath);
        return 0;
    }
    if (GetLE32(hdr + 4) != 1)
    {
        mfSetError("CResFile::Open - Error version number in resource file <%s>", s->szPath);
        return 0;
    }
    // A pack just made by create mode has a count of 0, so opening it again for reading or update
    // fails here.
    int count = GetLE32(hdr + 12);
    if (!count)
    {
        mfSetError("CResFile::Open - Empty resource file <%s>", s->szPath);
        return 0;
    }
    // Every entry takes 88 bytes of the file: a count beyond that is false.
    if (count < 0 || count > (fileSize - RES_HEADER_SIZE) / RES_ENTRY_SIZE)
    {
        // With the 20-byte header, a file of 196 bytes has room for (196 - 20) / 88 = 2 entries,
        // so a count of 3 is refused.
        mfSetError("CResFile::Open - Error number directory files in resource file <%s>", s->szPath);
        return 0;
    }
    s->pDir = (SResFileInfo*)gpMalloc->Realloc(nullptr, sizeof(SResFileInfo) * count, "TArray");
    if (!s->pDir)
    {
        mfSetError("CResFile::Open - Can't allocate memory for directory in resource file <%s>", s->szPath);
        return 0;
    }
    // Zeroing matters beyond the fields filled below: pData, nCursor and nLoadedSize must start as
    // not loaded and at the beginning.
    memset(s->pDir, 0, sizeof(SResFileInfo) * count);

    int n = 0;
    // The directory is a linked list, not an array: each record holds the file offset of the next,
    // and a negative offset ends it.
    for (int offset = GetLE32(hdr + 16); offset >= 0; n++)
    {
        // This also stops a chain that loops back on itself, which would otherwise run past the
        // end of pDir.
        if (n >= count)
        {
            mfSetError("CResFile::Open - Error number directory files in resource file <%s>", s->szPath);
            return 0;
        }
        unsigned char ent[RES_ENTRY_SIZE];
        if (offset > fileSize - RES_ENTRY_SIZE || fseek(s->pStream, offset, SEEK_SET)
            || fread(ent, 1, RES_ENTRY_SIZE, s->pStream) != RES_ENTRY_SIZE)
        {
            mfSetError("CResFile::Open - Error read directory in resource file <%s>", s->szPath);
            return 0;
        }
        SResFileInfo* e = &s->pDir[n];
        memcpy(e->szName, ent, RES_NAME_SIZE - 1);
        e->szName[RES_NAME_SIZE - 1] = 0;
        // Within a record the size is at byte 64, the data offset at 68, the next record at 72 and
        // the kind at 84; bytes 76 to 79 are not read.
        e->nSize = GetLE32(ent + 64);
        e->nOffset = GetLE32(ent + 68);
        e->nReserved = GetLE32(ent + 80);
        e->nKind = GetLE32(ent + 84);
        offset = GetLE32(ent + 72);
    }
    // A chain shorter than the header's count is refused too, so the two must agree exactly.
    if (n != count)
    {
        mfSetError("CResFile::Open - Error number directory files in resource file <%s>", s->szPath);
        return 0;
    }
    // Until this line the lookups see zero entries, so a half-read directory is never used.
    s->nCount = count;
    s->nFileSize = fileSize;
    s->nFlags |= RESF_OPEN;
    return 1;
}

int CResFile::mfClose()
{
    SResCacheItem* s = &gResCache[mnSlot];
    // Another handle still reads from this pack: its blocks stay valid, and
    // the pack closes when the last handle lets go of it.
    if (s->nRefs > 1)
    {
        s->nFlags |= RESF_CLOSE;
        return 1;
    }
    CloseSlot(s);
    return 1;
}

void CResFile::mfCloseAll()
{
    for (int i = 0; i < RES_CACHE_SIZE; i++)
    {
        // Packs with live handles are only marked; the last destructor closes them. The others
        // close now.
        if (gResCache[i].nRefs)
            gResCache[i].nFlags |= RESF_CLOSE;
        else
            CloseSlot(&gResCache[i]);
    }
}

int CResFile::mfFileFind(const char* name)
{
    SResCacheItem* s = &gResCache[mnSlot];
    if (!name)
        return -1;
    // The first match wins when names repeat. A pack that is not open has no entries, so the
    // result is -1, and no error text is set here.
    for (int i = 0; i < s->nCount; i++)
        if (!strcasecmp(s->pDir[i].szName, name))
            return i;
    return -1;
}

int CResFile::mfFileGetNum(const char* name)
{
    int n = mfFileFind(name);
    if (n < 0)
        mfSetError("CResFile::mfFileGetNum - Can't find file <%s> in resource file <%s>",
                   name ? name : "", gResCache[mnSlot].szPath);
    return n;
}

// Reads one entry into dst, or into a new block (tag "malloc") returned in
// *block when dst is null. The result is the entry's size, 0 on failure.
int CResFile::mfReadEntry(SResFileInfo* e, unsigned char* dst, unsigned char** block)
{
    SResCacheItem* s = &gResCache[mnSlot];
    const char* path = s->szPath;
    if (block)
        *block = nullptr;

    // The end of the data is tested by subtraction so that offset plus size cannot overflow: in a
    // 1000-byte file an entry of 300 bytes may start at 700 at the latest. Kind 0 is stored plain,
    // kind 2 is LZSS behind a 4-byte size, and no other kind is accepted.
    if (!s->pStream || e->nSize < 0 || e->nOffset < 0 || e->nSize > s->nFileSize
        || e->nOffset > s->nFileSize - e->nSize || (e->nKind && (e->nKind != 2 || e->nSize < 4)))
    {
        mfSetError("CResFile::mfFileRead - Error read file <%s> in resource file <%s>", e->szName, path);
        return 0;
    }

    if (!e->nKind)
    {
        unsigned char* buf = dst;
        if (!buf)
        {
            // An empty plain entry counts as a failure here, because 0 is the failure result. With
            // a caller's buffer it also returns 0 but sets no error.
            buf = e->nSize ? (unsigned char*)gpMalloc->Malloc(e->nSize, "malloc") : nullptr;
            if (!buf)
            {
                mfSetError("CResFile::mfFileRead - Can't allocate %i memory for file <%s> in resource file <%s>",
                           e->nSize, e->szName, path);
                return 0;
            }
        }
        if (fseek(s->pStream, e->nOffset, SEEK_SET) || fread(buf, 1, e->nSize, s->pStream) != (size_t)e->nSize)
        {
            if (!dst)
                gpMalloc->Free(buf);
            mfSetError("CResFile::mfFileRead - Error read file <%s> in resource file <%s>", e->szName, path);
            return 0;
        }
        // The size is noted even when the data went to the caller's buffer, so mfFileLength can
        // answer later without touching the file.
        e->nLoadedSize = e->nSize;
        if (block)
            *block = buf;
        return e->nSize;
    }

    unsigned char sizeBytes[4];
    if (fseek(s->pStream, e->nOffset, SEEK_SET) || fread(sizeBytes, 1, 4, s->pStream) != 4)
    {
        mfSetError("CResFile::mfFileRead - Error read file <%s> in resource file <%s>", e->szName, path);
        return 0;
    }
    int unpacked = GetLE32(sizeBytes);
    int streamLen = e->nSize - 4;
    if (!unpacked)
    {
        mfSetError("CResFile::mfFileRead - Can't allocate %i memory for file <%s> in resource file <%s>",
                   unpacked, e->szName, path);
        return 0;
    }
    // For an entry of 104 bytes the stream is 100, so a claimed size above 900 is refused before
    // anything is allocated.
    if (!UnpackedSizeFits(unpacked, streamLen))
    {
        mfSetError("CResFile::mfFileRead - Error read file <%s> in resource file <%s>", e->szName, path);
        return 0;
    }
    // The size of a caller's buffer is not known here; it must hold the full unpacked size, which
    // mfFileLength gives beforehand.
    unsigned char* buf = dst;
    if (!buf)
    {
        buf = (unsigned char*)gpMalloc->Malloc(unpacked, "malloc");
        if (!buf)
        {
            mfSetError("CResFile::mfFileRead - Can't allocate %i memory for file <%s> in resource file <%s>",
                       unpacked, e->szName, path);
            return 0;
        }
    }
    unsigned char* packed = (unsigned char*)gpMalloc->Malloc(e->nSize, "malloc");
    if (!packed)
    {
        if (!dst)
            gpMalloc->Free(buf);
        mfSetError("CResFile::mfFileRead - Can't allocate %i memory for file <%s> in resource file <%s>",
                   e->nSize, e->szName, path);
        return 0;
    }
    // The stream already stands just behind the size bytes, so no seek is needed. Decoding must
    // give exactly the promised number of bytes; fewer counts as a failure.
    int ok = fread(packed, 1, streamLen, s->pStream) == (size_t)streamLen
          && LzssDecode(packed, streamLen, buf, unpacked) == unpacked;
    gpMalloc->Free(packed);
    if (!ok)
    {
        if (!dst)
            gpMalloc->Free(buf);
        mfSetError("CResFile::mfFileRead - Error read file <%s> in resource file <%s>", e->szName, path);
        return 0;
    }
    e->nLoadedSize = unpacked;
    if (block)
        *block = buf;
    return unpacked;
}

int CResFile::mfFileRead(int n)
{
    SResCacheItem* s = &gResCache[mnSlot];
    if (n < 0 || n >= s->nCount)
    {
        mfSetError("CResFile::mfFileRead - error file number in resource file <%s>", s->szPath);
        return 0;
    }
    SResFileInfo* e = &s->pDir[n];
    // A loaded entry is not read again, so every handle on the slot gets the same block.
    if (e->pData)
        return e->nLoadedSize;
    unsigned char* block;
    int size = mfReadEntry(e, nullptr, &block);
    // The directory now owns the block, and CloseSlot frees it. After a failure pData stays null
    // and a later call tries again.
    if (size)
        e->pData = block;
    return size;
}

int CResFile::mfFileReadByName(const char* name)
{
    int n = mfFileGetNum(name);
    return n < 0 ? 0 : mfFileRead(n);
}

int CResFile::mfFileReadInto(int n, void* buffer)
{
    SResCacheItem* s = &gResCache[mnSlot];
    if (n < 0 || n >= s->nCount)
    {
        mfSetError("CResFile::mfFileRead - error file number in resource file <%s>", s->szPath);
        return 0;
    }
    SResFileInfo* e = &s->pDir[n];
    if (!buffer)
    {
        mfSetError("CResFile::mfFileRead - data is NULL for file <%s> in resource file <%s>", e->szName, s->szPath);
        return 0;
    }
    // This goes to the file even when the entry is already loaded, and it leaves pData unchanged.
    return mfReadEntry(e, (unsigned char*)buffer, nullptr);
}

int CResFile::mfFileReadInto(const char* name, void* buffer)
{
    return mfFileReadByNameInto(name, buffer);
}

int CResFile::mfFileReadByNameInto(const char* name, void* buffer)
{
    int n = mfFileGetNum(name);
    return n < 0 ? 0 : mfFileReadInto(n, buffer);
}

void* CResFile::mfFileGetBuf(int n)
{
    SResCacheItem* s = &gResCache[mnSlot];
    if (n < 0 || n >= s->nCount)
    {
        mfSetError("CResFile::mfFileGetBuf - error file number in resource file <%s>", s->szPath);
        return nullptr;
    }
    // Null without an error text means the entry has not been loaded by mfFileRead. The block
    // belongs to the slot, so the caller must not free it.
    return s->pDir[n].pData;
}

void* CResFile::mfFileGetBufByName(const char* name)
{
    int n = mfFileGetNum(name);
    return n < 0 ? nullptr : mfFileGetBuf(n);
}

// Reads the next length bytes of an entry into a new block that passes to the caller. Successive
// calls continue where the last one ended, and as the cursor sits in the slot, two handles on the
// same pack move it for each other.
void* CResFile::mfFileRead2(int n, int length)
{
    SResCacheItem* s = &gResCache[mnSlot];
    if (n < 0 || n >= s->nCount)
    {
        mfSetError("CResFile::mfFileRead2 - error file number in resource file <%s>", s->szPath);
        return nullptr;
    }
    SResFileInfo* e = &s->pDir[n];
    if (length <= 0)
    {
        mfSetError("CResFile::mfFileRead2 - Can't allocate %i memory for file <%s> in resource file <%s>",
                   length, e->szName, s->szPath);
        return nullptr;
    }
    // A packed entry is read through its unpacked block.
    if (e->nKind && !e->pData && !mfFileRead(n))
        return nullptr;
    int size = e->pData ? e->nLoadedSize : e->nSize;
    // There are no short reads: with size 100 and the cursor at 60, a length of 40 succeeds and 41
    // fails as a whole.
    if (e->nCursor < 0 || length > size - e->nCursor
        || (!e->pData && (e->nOffset < 0 || e->nSize < 0 || e->nOffset > s->nFileSize - e->nSize)))
    {
        mfSetError("CResFile::mfFileRead2 - Error read file <%s> in resource file <%s>", e->szName, s->szPath);
        return nullptr;
    }
    unsigned char* buf = (unsigned char*)gpMalloc->Malloc(length, "malloc");
    if (!buf)
    {
        mfSetError("CResFile::mfFileRead2 - Can't allocate %i memory for file <%s> in resource file <%s>",
                   length, e->szName, s->szPath);
        return nullptr;
    }
    // A loaded entry is copied from memory; a plain one that is not loaded is read straight from
    // its place in the file, without loading the rest.
    if (e->pData)
        memcpy(buf, e->pData + e->nCursor, length);
    else if (!s->pStream || fseek(s->pStream, (long)e->nOffset + e->nCursor, SEEK_SET)
             || fread(buf, 1, length, s->pStream) != (size_t)length)
    {
        gpMalloc->Free(buf);
        mfSetError("CResFile::mfFileRead2 - Error read file <%s> in resource file <%s>", e->szName, s->szPath);
        return nullptr;
    }
    // The cursor moves only after success, so a failed call can be repeated from the same place.
    e->nCursor += length;
    return buf;
}

void* CResFile::mfFileRead2(const char* name, int length)
{
    int n = mfFileGetNum(name);
    return n < 0 ? nullptr : mfFileRead2(n, length);
}

int CResFile::mfFileLength(int n)
{
    SResCacheItem* s = &gResCache[mnSlot];
    if (n < 0 || n >= s->nCount)
    {
        mfSetError("CResFile::mfFileLength - error file number in resource file <%s>", s->szPath);
        return -1;
    }
    SResFileInfo* e = &s->pDir[n];
    // A size of 0 means not read yet, so the length is then worked out from the directory or the
    // file.
    if (e->nLoadedSize)
        return e->nLoadedSize;
    if (!e->nKind)
        return e->nSize;
    // A packed entry's length is its unpacked size, kept in front of the stream.
    unsigned char sizeBytes[4];
    // Only the four size bytes are needed, so the check covers them and not the whole entry.
    if (!s->pStream || e->nSize < 4 || e->nOffset < 0 || e->nOffset > s->nFileSize - 4
        || fseek(s->pStream, e->nOffset, SEEK_SET) || fread(sizeBytes, 1, 4, s->pStream) != 4)
    {
        mfSetError("CResFile::mfFileRead - Error read file <%s> in resource file <%s>", e->szName, s->szPath);
        return -1;
    }
    // A size the read would refuse is no length to allocate for.
    int unpacked = GetLE32(sizeBytes);
    if (!UnpackedSizeFits(unpacked, e->nSize - 4))
    {
        mfSetError("CResFile::mfFileRead - Error read file <%s> in resource file <%s>", e->szName, s->szPath);
        return -1;
    }
    return unpacked;
}

int CResFile::mfFileLength(const char* name)
{
    int n = mfFileGetNum(name);
    // Failure is -1 here, unlike the read methods, because 0 is a valid length for an empty entry.
    return n < 0 ? -1 : mfFileLength(n);
}

const char* CResFile::mfGetPath()
{
    // The pointer leads into the slot, so the text turns empty once the slot is closed.
    return gResCache[mnSlot].szPath;
}

const char* CResFile::mfGetError()
{
    return mszError[0] ? mszError : nullptr;
}
