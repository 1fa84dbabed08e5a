#pragma once
// Waiting in whole runs for what a process writes: a follower reads the file
// a child writes its output into (ChildRun: stdout.txt of its folder) as the
// lines arrive, and a wait returns as soon as a line matches, or gives up
// when its bound passes or the process has ended without writing one. A
// bound is a safety net, never a measurement: keep it generous.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>
#include "TextLines.h"

// Whether the process still runs (a child that ended and waits to be
// reaped does not).
bool ProcessRuns(pid_t pid);

// Waits until the file stands (true) or the seconds pass: the sign one
// process leaves for another that it is through a step.
bool WaitForFile(const std::string& path, double seconds);
// Leaves that sign.
void MarkFile(const std::string& path);

class CLineFollower
{
public:
    // The file and, when known, the process writing it.
    explicit CLineFollower(std::string path = "", pid_t pid = -1) : mPath(std::move(path)), mPid(pid) {}
    void mfFollow(const std::string& path, pid_t pid);

    // The next whole line not yet taken, false when none has come yet.
    bool mfNext(std::string* line);

    // Takes lines until the count-th one the test accepts has come (true;
    // that line in *line), or the seconds pass or the process ended with no
    // such line written (false; mfWhy says "timed out waiting for <what>").
    bool mfWaitFor(const std::function<bool(const std::string&)>& test, const std::string& what, double seconds,
                   std::string* line = nullptr, int count = 1);
    // The same for a pattern of test client lines (TextLines.h).
    bool mfWaitFor(const CLinePattern& pattern, double seconds, std::string* line = nullptr, int count = 1);
    // The same for a line that holds the text (a trailing newline of the text
    // is the line's end).
    bool mfWaitForText(const std::string& text, double seconds, std::string* line = nullptr, int count = 1);

    // Why the last wait failed, with the last lines read.
    const std::string& mfWhy() const { return mWhy; }
    // The lines taken so far.
    const std::vector<std::string>& mfTaken() const { return mTaken; }

private:
    std::string mPath;
    pid_t       mPid = -1;
    long long   mnOffset = 0;
    std::string mPartial;
    std::string mWhy;
    std::vector<std::string> mTaken;
};
