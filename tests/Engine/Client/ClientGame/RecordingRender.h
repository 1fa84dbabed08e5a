/*
 * Stands in for the renderer in tests by adding to a stub: drawing calls append short texts to one
 * list, which is joined into a newline-separated string that a test can compare whole. A copy of
 * the frame definition and the lock times are stored beside it, and text measurement gives fixed
 * sizes, so results do not depend on a real font.
 */
#pragma once
// A render object that notes the drawing calls in order and keeps the last
// frame definition it was given.
#include <cstring>
#include <string>
#include <vector>
#include "StubRender.h"
#include "RenderDll/Common/FrameDef.h"

class CRecordingRender : public CStubRender
{
public:
    std::vector<std::string> mCalls;
    SFrameDef                mFrame = {};
    int                      mnFont = 0;
    std::vector<float>       mLockTimes;   // the time handed to each mfLock

    CRecordingRender() { mbOpen = 1; mnWidth = 1024; mnHeight = 768; }
    void mfNote(const char* slot) override { mCalls.push_back(slot); }
    int  mfLock(int unused, float eyeOffset, float time, float gameTime) override
    {
        mLockTimes.push_back(time);
        return CStubRender::mfLock(unused, eyeOffset, time, gameTime);
    }
    void mfRenderFrame(SFrameDef* f) override { mFrame = *f; mCalls.push_back("view"); }
    int  mfDrawText(const char* text, int, int, int) override { mCalls.push_back(std::string("text ") + text); return 1; }
    int  mfSetFont(int font) override { int old = mnFont; mnFont = font; return old; }
    int  mfGetFont() override { return mnFont; }
    // Ten units per character and 12 high whatever the font, so "abcd" is 40 wide; the result
    // itself is null.
    char** mfLayoutTextEx(const char* text, int, int* widest, int* height) override
    {
        *widest = 10 * (int)strlen(text);
        *height = 12;
        return nullptr;
    }
    int  mfClearClientPolys() override { return 0; }
    void mfPrintRenderStatus(int) override {}
    std::string Calls() const
    {
        std::string s;
        for (auto& c : mCalls)
            s += c + "\n";
        return s;
    }
};
