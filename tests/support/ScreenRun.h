#pragma once
// Whole runs of Bin/Norva that take the engine's own screenshots: a folder
// of the run's own (Run, the working folder; Save, where the pictures go),
// the tests' data (the build's and the test levels) linked in, the settings and the console script written
// there, and the pictures read back.
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>
#include "Screenshot.h"
#include "TempDir.h"

// The build folder (NORVA_BUILD, else "..").
std::string BuildFolder();

// n lines of "wait": n frames of the script.
std::string WaitLines(int n);

class CScreenRun
{
public:
    explicit CScreenRun(const char* prefix);

    const std::string& mfRoot() const { return mTemp.mfPath(); }
    std::string mfDir() const { return mTemp / "Run"; }
    std::string mfSave() const { return mTemp / "Save"; }

    // Data as a link to the tests' data.
    void mfLinkData();
    // Data as a folder of links to the tests' data, with more levels in Maps:
    // each a name ("hud.nlv") and the packed level.
    void mfLinkData(const std::vector<std::pair<std::string, std::string>>& levels);
    // Norva.ini: the build's (with the render device named, when one is
    // given), the pictures' folder, then extra, whose sections replace the
    // build's of the same names.
    void mfWriteIni(const std::string& extra, const std::string& device = "");
    // run.cfg in the working folder.
    void mfWriteScript(const std::string& script);
    // Bin/Norva with args and "+exec run.cfg" after them.
    pid_t mfStart(std::vector<std::string> args);
    // The exit code of the started program (WaitChild).
    int mfWait(int seconds);

    // The n-th picture's path (Save/NorvaNN.tga), and the picture read back.
    std::string mfShot(int n) const;
    bool mfRead(int n, SPicture* pic) const;
    std::string mfLog() const;
    // NORVA_KEEP_SHOTS names a folder that keeps the pictures to look at:
    // the first count are copied there as "<tag>-NorvaNN.tga", the log and
    // the output as "<tag>-NorvaLog.txt" and "<tag>-stdout.txt".
    void mfKeepShots(const std::string& tag, int count) const;

private:
    CTempDir mTemp;
    pid_t mPid = -1;
};
