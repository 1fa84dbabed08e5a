#pragma once
// STAND-IN until the menus land: the menus' state that the network layer
// reads (the quiet search flag). Tests set it directly.
struct SNetHostLink
{
    int mbQuietSearch = 0;        // the server screen searches quietly
};
extern SNetHostLink gNetHost;
