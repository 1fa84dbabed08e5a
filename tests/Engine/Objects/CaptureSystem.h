#pragma once
// A system object that keeps what is printed, installed for one scope.
#include <string>
#include "TestSystem.h"

class CCaptureSystem : public CTestSystem
{
public:
    std::string    mText;    // every print, as "<level>:text"
    CSystemDriver* mpOld;

    CCaptureSystem();
    ~CCaptureSystem() override;
    void mfPrintf(int level, const char* fmt, ...) override NORVA_PRINTF(3, 4);
    [[noreturn]] void mfFatal(const char* fmt, ...) override NORVA_PRINTF(2, 3);
    bool mfSaw(const char* text) const { return mText.find(text) != std::string::npos; }
};
