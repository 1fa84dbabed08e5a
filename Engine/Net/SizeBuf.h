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
