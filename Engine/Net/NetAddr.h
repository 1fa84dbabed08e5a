#pragma once
// Socket address of the platform: family 2 for IPv4, port and address in
// network byte order, eight bytes of zero padding.
struct SNetAddr
{
    short          mnFamily;
    unsigned short mnPort;
    unsigned int   mnAddr;
    unsigned char  mabZero[8];
};
static_assert(sizeof(SNetAddr) == 16, "SNetAddr is 16 bytes");
