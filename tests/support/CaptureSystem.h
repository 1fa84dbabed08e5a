#pragma once
// A system object for tests that keeps what the engine says: every print
// with its level, the console window output and the call history. A fatal
// error throws its text, or for death tests goes to stderr and exits with 1.
// It is the system object while it lives; the one before comes back after.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>
#include "TestSystem.h"

struct SPrinted
{
    int         level;
    std::string text;

    bool operator==(const SPrinted&) const = default;
};
// For test failure messages.
void PrintTo(const SPrinted& p, std::ostream* out);

// The system object in place before a capture system; a base of it, so it
// is taken before the system object's constructor replaces it.
struct SPreviousSystem
{
    CSystemDriver* mpPrevious = gpSystem;
};

class CCaptureSystem : private SPreviousSystem, public CTestSystem
{
public:
    std::vector<SPrinted>    mPrinted;              // every print, in order
    std::string              mText;                 // the same texts run together
    std::string              mWindow;               // console window output
    std::vector<std::string> mHistory;              // call history, as pushed
    std::string              mFatal;                // text of the last fatal error
    bool                     mbFatalExits = false;  // fatal: stderr and exit(1)
    bool                     mbPassPrints = false;  // prints take the system's own route too

    CCaptureSystem() = default;
    ~CCaptureSystem() override;
    CCaptureSystem(const CCaptureSystem&) = delete;
    CCaptureSystem& operator=(const CCaptureSystem&) = delete;

    void mfConsoleOutput(const char* fmt, ...) override NORVA_PRINTF(2, 3);
    void mfPrintf(int level, const char* fmt, ...) override NORVA_PRINTF(3, 4);
    [[noreturn]] void mfFatal(const char* fmt, ...) override NORVA_PRINTF(2, 3);
    int  mfPushHistory(const char* fmt, ...) override NORVA_PRINTF(2, 3);

    // Whether the printed text holds text; with a level, one print of it.
    bool        mfSaid(const char* text) const;
    bool        mfSaid(int level, const char* text) const;
    // The prints of one level run together.
    std::string mfTextOf(int level) const;
    // Every print as "<level>:text", run together.
    std::string mfLevelled() const;
    // The call history as the system keeps it: entries joined by "<-".
    std::string mfHistoryText() const;
    // Forgets all it kept.
    void        mfClear();
};

// The text of the fatal error that f raises, or "" when none.
std::string FatalText(const std::function<void()>& f);
