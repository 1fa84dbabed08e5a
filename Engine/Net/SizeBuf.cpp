// Byte-level message buffer operations.
#include "Engine/Net/SizeBuf.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

void MSG_Alloc(SSizeBuf* buf, int size)
{
    // Small requests are raised to 256 bytes. Only the storage, size, write position and bit
    // position are set here, so the overflow flags and read state keep what the struct held.
    if (size < 256)
        size = 256;
    buf->mpData = (unsigned char*)gpMalloc->Malloc(size, "sizebuf");
    buf->mnMaxSize = size;
    buf->mnCurSize = 0;
    buf->mnBitPos = 0;
}

void MSG_Rewind(SSizeBuf* buf)
{
    buf->mnCurSize = 0;
    buf->mnBitPos = 0;
}

void MSG_Clear(SSizeBuf* buf)
{
    buf->mnCurSize = 0;
    buf->mnReadPos = 0;
    buf->mnBitPos = 0;
    buf->mbBadRead = 0;
}

unsigned char* MSG_GetSpace(SSizeBuf* buf, int n)
{
    // With a size of 256, 250 bytes used and n = 10, the buffer is emptied and the caller gets
    // offset 0. mbOverflowed stays set, because MSG_Clear leaves it alone.
    if (buf->mnCurSize + n > buf->mnMaxSize)
    {
        if (!buf->mbAllowOverflow)
            gpSystem->mfFatal("MSG_GetSpace: overflow without allowoverflow set\n");
        if (n > buf->mnMaxSize)
            gpSystem->mfFatal("MSG_GetSpace: %i is > full buffer size\n", n);
        buf->mbOverflowed = 1;
        gpSystem->mfPrintf(3, "SZ_GetSpace: overflow\n");
        MSG_Clear(buf);
    }
    unsigned char* p = buf->mpData + buf->mnCurSize;
    buf->mnCurSize += n;
    return p;
}

void MSG_WriteData(SSizeBuf* buf, const void* data, int n)
{
    memcpy(MSG_GetSpace(buf, n), data, n);
}

void MSG_AppendString(SSizeBuf* buf, const char* text)
{
    int len = (int)strlen(text);
    // A full buffer is emptied by the overflow path, so the text then goes in whole.
    if (!buf->mnCurSize || buf->mpData[buf->mnCurSize - 1] || buf->mnCurSize + len > buf->mnMaxSize)
    {
        MSG_WriteData(buf, text, len + 1);
        return;
    }
    unsigned char* p = MSG_GetSpace(buf, len);
    // Starting one byte back replaces the old terminator: "ab" plus "cd" becomes "abcd" with one
    // zero, and mnCurSize goes from 3 to 5.
    memcpy(p - 1, text, len + 1);
}

char* MSG_FindString(SSizeBuf* buf, const char* text)
{
    if (!buf || !text || !buf->mpData)
        return nullptr;
    int len = (int)strlen(text);
    for (int i = 0; i <= buf->mnCurSize - 2; i++)
    {
        unsigned char c = buf->mpData[i];
        if (!c || c != (unsigned char)text[0])
            continue;
        // The stored text must end inside the buffer.
        if (i + len < buf->mnCurSize && !memcmp(buf->mpData + i, text, len + 1))
            return (char*)buf->mpData + i;
    }
    return nullptr;
}
