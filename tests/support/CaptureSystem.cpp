/*
 * Turns each printf-style call the engine makes into a finished string and files it in public
 * members, which tests read directly or through the query methods. A print goes both into a list
 * with its level and into one joined text, so a phrase split over several prints can still be
 * found. A fatal error leaves by throwing a const char*, which FatalText turns back into a string.
 */
#include "CaptureSystem.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ostream>

// The whole text, however long.
static std::string Format(const char* fmt, va_list a)
{
    // The measuring vsnprintf uses up the list it is given, so it works on a copy and a stays
    // fresh for the real write.
    va_list b;
    va_copy(b, a);
    int n = vsnprintf(nullptr, 0, fmt, b);
    va_end(b);
    // A negative result, a formatting error, gives the same empty string as an empty text.
    if (n <= 0)
        return "";
    // For "ab" n is 2: the size passed on is 3, and the closing null lands on the string's own
    // terminator.
    std::string text((size_t)n, '\0');
    vsnprintf(text.data(), (size_t)n + 1, fmt, a);
    return text;
}

void PrintTo(const SPrinted& p, std::ostream* out)
{
    *out << p.level << ":\"" << p.text << "\"";
}

CCaptureSystem::~CCaptureSystem()
{
    // Only the current object steps back; if another was installed since, that one stays in place.
    if (gpSystem == this)
        gpSystem = mpPrevious;
}

void CCaptureSystem::mfConsoleOutput(const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    mWindow += Format(fmt, a);
    va_end(a);
}

void CCaptureSystem::mfPrintf(int level, const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    std::string text = Format(fmt, a);
    va_end(a);
    mPrinted.push_back({ level, text });
    mText += text;
    // The text is already expanded; used as the format itself, any % in it would be expanded
    // again.
    if (mbPassPrints)
        CTestSystem::mfPrintf(level, "%s", text.c_str());
}

void CCaptureSystem::mfFatal(const char* fmt, ...)
{
    // The thrown text outlives this object: a test may catch it further out.
    static std::string sThrown;
    va_list a;
    va_start(a, fmt);
    mFatal = Format(fmt, a);
    va_end(a);
    if (mbFatalExits)
    {
        fprintf(stderr, "%s\n", mFatal.c_str());
        exit(1);
    }
    // The thrown pointer holds this text until the next fatal error overwrites it.
    sThrown = mFatal;
    throw sThrown.c_str();
}

int CCaptureSystem::mfPushHistory(const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    mHistory.push_back(Format(fmt, a));
    va_end(a);
    return (int)mHistory.size();
}

bool CCaptureSystem::mfSaid(const char* text) const
{
    return mText.find(text) != std::string::npos;
}

bool CCaptureSystem::mfSaid(int level, const char* text) const
{
    for (const SPrinted& p : mPrinted)
        if (p.level == level && p.text.find(text) != std::string::npos)
            return true;
    return false;
}

std::string CCaptureSystem::mfTextOf(int level) const
{
    std::string out;
    for (const SPrinted& p : mPrinted)
        if (p.level == level)
            out += p.text;
    return out;
}

std::string CCaptureSystem::mfLevelled() const
{
    std::string out;
    for (const SPrinted& p : mPrinted)
        out += std::to_string(p.level) + ":" + p.text;
    return out;
}

std::string CCaptureSystem::mfHistoryText() const
{
    std::string out;
    for (size_t i = 0; i < mHistory.size(); i++)
        out += (i ? "<-" : "") + mHistory[i];
    return out;
}

void CCaptureSystem::mfClear()
{
    // The flags mbFatalExits and mbPassPrints keep their settings.
    mPrinted.clear();
    mText.clear();
    mWindow.clear();
    mHistory.clear();
    mFatal.clear();
}

std::string FatalText(const std::function<void()>& f)
{
    // Only a const char* is caught; any other exception from f passes on to the caller.
    try
    {
        f();
    }
    catch (const char* text)
    {
        return text;
    }
    return "";
}
