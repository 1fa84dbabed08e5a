#pragma once
// STAND-IN until the movie player lands: its sound output's buffer notice.
class CAviPlay
{
public:
    static void mfWaveDone() {}
};
