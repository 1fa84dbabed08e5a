#pragma once
// Message buffer: network messages and the command text.
struct SSizeBuf
{
    int            mbAllowOverflow;
    int            mbOverflowed;
    unsigned char* mpData;
    int            mnMaxSize;
    int            mnCurSize;
    int            mnReadPos;
    int            mnBitPos;
    int            mbBadRead;
};

// Byte-level operations shared by the network layer and the command buffer.
void           MSG_Alloc(SSizeBuf* buf, int size);
void           MSG_Rewind(SSizeBuf* buf);
void           MSG_Clear(SSizeBuf* buf);
unsigned char* MSG_GetSpace(SSizeBuf* buf, int n);
void           MSG_WriteData(SSizeBuf* buf, const void* data, int n);
void           MSG_AppendString(SSizeBuf* buf, const char* text);
char*          MSG_FindString(SSizeBuf* buf, const char* text);
