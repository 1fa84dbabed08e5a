/*
 * Appends a value's low eight bits to a message that has a buffer: 300 goes out as 44.
 */
#include "Engine/Net/Net.h"

CNet gNet;

void CNet::mfMSG_WriteByte(SSizeBuf* msg, int value)
{
    unsigned char b = (unsigned char)value;
    if (msg && msg->mpData)
        MSG_WriteData(msg, &b, 1);
}
