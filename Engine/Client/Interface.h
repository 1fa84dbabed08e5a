#pragma once
// The HUD: the state the engine core reads and writes.
class CInterface
{
public:
    int   mbZoom = 0;       // zoomed in
    float mZoomTime = 0;    // time of the last zoom change
};

extern CInterface gInterface;
