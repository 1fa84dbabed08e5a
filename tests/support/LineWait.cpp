/*
 * Follows a growing text file by polling: mfNext reads on from a byte offset into a buffer and
 * hands out one whole line at a time. The pattern and text waits wrap their check in a function
 * and pass it to the general mfWaitFor, which looks every 10 ms until enough lines match, the time
 * is up or the process has ended. A line taken by one wait is gone for the next, which goes on
 * after it.
 */
#include "LineWait.h"
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

// Takes the state letter from the process's stat file under /proc; when that file cannot be read,
// the process counts as ended.
bool ProcessRuns(pid_t pid)
{
    if (pid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // pid (name) state ...: the name may hold spaces and brackets.
    size_t close = text.rfind(')');
    // In "12 (a) b) S 1" the last bracket is followed by a space and the state S, hence the two
    // places. Z is a zombie, X a dead process.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

bool WaitForFile(const std::string& path, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The file is tried before the clock is checked, so even a bound of 0 seconds gets one
        // look.
        if (FILE* f = fopen(path.c_str(), "rb")) {
            fclose(f);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void MarkFile(const std::string& path)
{
    // Append mode creates a missing file and leaves the contents of an existing one alone.
    if (FILE* f = fopen(path.c_str(), "ab"))
        fclose(f);
}

void CLineFollower::mfFollow(const std::string& path, pid_t pid)
{
    mPath = path;
    mPid = pid;
    mnOffset = 0;
    // A half line left from the old file would otherwise be joined to the first line of the new
    // one.
    mPartial.clear();
    mTaken.clear();
}

bool CLineFollower::mfNext(std::string* line)
{
    for (;;) {
        size_t nl = mPartial.find('\n');
        // Buffered lines go out before the file is read again, so one read can serve many calls.
        if (nl != std::string::npos) {
            *line = mPartial.substr(0, nl);
            mPartial.erase(0, nl + 1);
            mTaken.push_back(*line);
            return true;
        }
        FILE* f = fopen(mPath.c_str(), "rb");
        // The writer may not have created the file yet, so this only means no line so far.
        if (!f)
            return false;
        char buf[65536];
        size_t n = 0;
        if (fseek(f, (long)mnOffset, SEEK_SET) == 0)
            n = fread(buf, 1, sizeof buf, f);
        fclose(f);
        // A half line stays in mPartial until its newline comes: "ab" now and "c\n" later give
        // "abc".
        if (n == 0)
            return false;
        mnOffset += (long long)n;
        mPartial.append(buf, n);
    }
}

bool CLineFollower::mfWaitFor(const std::function<bool(const std::string&)>& test, const std::string& what,
                              double seconds, std::string* line, int count)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string l;
    int found = 0;
    for (;;) {
        // Whether the writer had ended before this read: then the read saw
        // all it wrote.
        bool ended = mPid > 0 && !ProcessRuns(mPid);
        while (mfNext(&l))
            if (test(l) && ++found >= count) {
                if (line)
                    *line = l;
                mWhy.clear();
                return true;
            }
        // The clock is read after the lines are taken, so a match already written counts even when
        // the time is up.
        bool late = std::chrono::steady_clock::now() >= end;
        if (ended || late) {
            char bound[32];
            snprintf(bound, sizeof bound, "%g", seconds);
            mWhy = "timed out waiting for " + what + (count > 1 ? " (" + std::to_string(count) + " times)" : "") +
                   (ended ? ": the process ended" : " within " + std::string(bound) + " s") + " in " + mPath +
                   "; its last lines:";
            // With 20 lines taken, the listing starts at index 8 and shows the last 12.
            for (size_t i = mTaken.size() > 12 ? mTaken.size() - 12 : 0; i < mTaken.size(); i++)
                mWhy += "\n  " + mTaken[i];
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CLineFollower::mfWaitFor(const CLinePattern& pattern, double seconds, std::string* line, int count)
{
    // A bad pattern fails at once, without waiting or taking a line.
    if (!pattern.mfError().empty()) {
        mWhy = "not a pattern: " + pattern.mfText() + " (" + pattern.mfError() + ")";
        return false;
    }
    return mfWaitFor([&](const std::string& l) { return pattern.mfMatches(l); }, "\"" + pattern.mfText() + "\"",
                     seconds, line, count);
}

bool CLineFollower::mfWaitForText(const std::string& text, double seconds, std::string* line, int count)
{
    std::string t = text;
    bool whole = !t.empty() && t.back() == '\n';
    if (whole)
        t.pop_back();
    return mfWaitFor(
        [&](const std::string& l) {
            if (!whole)
                return l.find(t) != std::string::npos;
            // Only the end of the line is compared: "done\n" accepts "all done" but not "done
            // now".
            return l.size() >= t.size() && l.compare(l.size() - t.size(), t.size(), t) == 0;
        },
        "\"" + text.substr(0, t.size()) + "\"", seconds, line, count);
}
