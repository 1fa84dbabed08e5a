#pragma once
// Resource packs ("NPCK" version 1): named entries, stored plain or packed
// with LZSS, read through a process-wide cache of 8 open packs.
#include <cstdio>
#include "Shared/Export.h"

#define RES_CACHE_SIZE 8
#define RES_NAME_SIZE  64
#define RES_PATH_SIZE  1024
#define RES_ERROR_SIZE 1024

// Slot flags.
#define RESF_INUSE 1
#define RESF_OPEN  2
#define RESF_CLOSE 4        // close when the last handle lets go

// Open modes.
#define RESMODE_READ   1
#define RESMODE_UPDATE 3
#define RESMODE_CREATE 4

// One directory entry in memory.
struct SResFileInfo
{
    char  szName[RES_NAME_SIZE];
    int   nSize;            // bytes in the file (a packed entry counts its 4-byte size too)
    int   nLoadedSize;      // 0 until read; then the unpacked or stored size
    int   nOffset;          // file offset of the data
    int   nCursor;          // read position of mfFileRead2
    int   nReserved;        // word at offset 80 of the file's entry
    int   nKind;            // 0 plain, 2 LZSS
    unsigned char* pData;   // loaded block, null until read
    int   nReserved2;
};

// One open pack of the cache.
struct SResCacheItem
{
    char          szPath[RES_PATH_SIZE];
    FILE*         pStream;
    int           nFlags;
    float         fLastUse;
    SResFileInfo* pDir;
    int           nCount;
    int           nMode;
    int           nRefs;    // live handles on this slot
    long          nFileSize;
};

class CResFile
{
public:
    CResFile(const char* path);
    ~CResFile();

    int   Open(int mode);
    int   mfClose();
    int   mfFileGetNum(const char* name);
    int   mfFileFind(const char* name);
    int   mfFileRead(int n);
    int   mfFileReadByName(const char* name);
    int   mfFileReadInto(int n, void* buffer);
    int   mfFileReadInto(const char* name, void* buffer);
    int   mfFileReadByNameInto(const char* name, void* buffer);
    void* mfFileGetBuf(int n);
    void* mfFileGetBufByName(const char* name);
    void* mfFileRead2(int n, int length);
    void* mfFileRead2(const char* name, int length);
    int   mfFileLength(int n);
    int   mfFileLength(const char* name);
    const char* mfGetPath();
    const char* mfGetError();

    static void mfCloseAll();

    int  mnSlot;
    char mszError[RES_ERROR_SIZE];

private:
    void mfSetError(const char* fmt, ...) NORVA_PRINTF(2, 3);
    int  mfReadEntry(SResFileInfo* e, unsigned char* dst, unsigned char** block);
};

// Builds the main pack path for the data folder; nothing else happens here.
int InitFileSystem(const char* dataDir);

// The clock of the cache's last-use times (seconds); set by the engine. Until
// then each slot taken counts one tick.
void SetResFileClock(float (*clock)());

// The cache itself, for tests and the drivers' resource release.
SResCacheItem* GetResCache();
