#pragma once
// STAND-IN until the world queries land: the level-loaded state and the
// trace counters.
class CModel;

class CWorld
{
public:
    CModel* mcpModel = nullptr;   // the loaded level, null without one
    // traces and two sub-counts, checks and two sub-counts
    int     mnTraces = 0, mnTracesB = 0, mnTracesRE = 0;
    int     mnChecks = 0, mnChecksB = 0, mnChecksRE = 0;

    void mfInit() {}
};

extern CWorld gWorld;
