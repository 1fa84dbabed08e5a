#pragma once
// The menus' state that the network layer reads: the server screen's quiet
// search flag, set while the screen searches. Tests set it directly.
struct SNetHostLink
{
    int mbQuietSearch = 0;        // the server screen searches quietly
};
extern SNetHostLink gNetHost;
