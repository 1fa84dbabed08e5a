/*
 * Prepares a private folder tree for one run of the program, starts it there and reads back what
 * it left. The constructor makes the folders; then the data is linked and the settings and script
 * are written, all before mfStart, as the child works from those files. mfWait needs the process
 * id mfStart stored, and the pictures and log are best read after it.
 */
#include "ScreenRun.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include "ChildRun.h"
#include "TestFile.h"

namespace fs = std::filesystem;

std::string BuildFolder()
{
    const char* b = getenv("NORVA_BUILD");
    return b ? b : "..";
}

std::string WaitLines(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "wait\n";
    return s;
}

CScreenRun::CScreenRun(const char* prefix) : mTemp(prefix)
{
    fs::create_directories(mfDir());
    fs::create_directories(mfSave());
}

void CScreenRun::mfLinkData()
{
    // The target is made absolute because a relative link would be resolved from the link's own
    // folder, not from the test's working folder.
    fs::create_directory_symlink(fs::absolute(fs::path(BuildFolder()) / "tests" / "Data"), fs::path(mfRoot()) / "Data");
}

void CScreenRun::mfLinkData(const std::vector<std::pair<std::string, std::string>>& levels)
{
    const fs::path from = fs::absolute(fs::path(BuildFolder()) / "tests" / "Data");
    // Maps is a real folder here, so new levels can be put beside the linked ones; the build's own
    // Maps is therefore skipped in the first loop and linked file by file in the second.
    const fs::path data = fs::path(mfRoot()) / "Data", maps = data / "Maps";
    fs::create_directories(maps);
    for (auto& e : fs::directory_iterator(from))
        if (e.path().filename() != "Maps")
            fs::create_symlink(e.path(), data / e.path().filename());
    for (auto& e : fs::directory_iterator(from / "Maps"))
        fs::create_symlink(e.path(), maps / e.path().filename());
    for (const auto& [name, bytes] : levels)
        WriteFile((maps / name).string(), bytes);
}

void CScreenRun::mfWriteIni(const std::string& extra, const std::string& device)
{
    std::string ini = ReadFile(BuildFolder() + "/Data/Norva.ini");
    // A section extra names replaces the build's one of that name (the
    // settings read the first of two): a run's own [Input] binds only its keys.
    for (size_t at = extra.find('['); at != std::string::npos; at = extra.find('[', at + 1))
    {
        // A bracket counts as a section header only at the start of a line, so one inside a value
        // is passed over.
        if (at > 0 && extra[at - 1] != '\n')
            continue;
        const std::string header = extra.substr(at, extra.find(']', at) + 1 - at);
        size_t from = ini.find(header);
        if (from == std::string::npos || (from > 0 && ini[from - 1] != '\n'))
            continue;
        size_t to = ini.find("\n[", from);
        // Erases up to and including the line break before the next header, so that header begins
        // a line again; the last section is erased to the end of the text.
        ini.erase(from, to == std::string::npos ? std::string::npos : to + 1 - from);
    }
    const std::string key = "RenderDevice=auto";
    size_t at = ini.find(key);
    if (!device.empty() && at != std::string::npos)
        ini.replace(at, key.size(), "RenderDevice=" + device);
    // Lines of extra that stand before its first header fall into [Directories].
    WriteFile(mfDir() + "/Norva.ini", ini + "\n[Directories]\nSavePath=" + mfSave() + "\n" + extra);
}

void CScreenRun::mfWriteScript(const std::string& script) { WriteFile(mfDir() + "/run.cfg", script); }

pid_t CScreenRun::mfStart(std::vector<std::string> args)
{
    args.push_back("+exec");
    args.push_back("run.cfg");
    mPid = StartChild(mfDir(), BuildFolder() + "/Bin/Norva", args);
    return mPid;
}

int CScreenRun::mfWait(int seconds) { return WaitChild(mPid, seconds); }

std::string CScreenRun::mfShot(int n) const
{
    char name[32];
    // At least two digits: 7 gives Norva07.tga, 100 gives Norva100.tga.
    snprintf(name, sizeof name, "/Norva%02d.tga", n);
    return mfSave() + name;
}

bool CScreenRun::mfRead(int n, SPicture* pic) const { return ReadTga(mfShot(n), pic); }

std::string CScreenRun::mfLog() const { return ReadFile(mfDir() + "/NorvaLog.txt"); }

void CScreenRun::mfKeepShots(const std::string& tag, int count) const
{
    const char* keep = getenv("NORVA_KEEP_SHOTS");
    if (!keep)
        return;
    // Numbers without a picture are skipped, so count may be larger than what the run took. The
    // folder must exist already, as copy_file does not create it.
    for (int i = 0; i < count; i++)
        if (fs::exists(mfShot(i)))
            fs::copy_file(mfShot(i), fs::path(keep) / (tag + "-" + fs::path(mfShot(i)).filename().string()),
                          fs::copy_options::overwrite_existing);
    for (const char* name : { "NorvaLog.txt", "stdout.txt" })
        if (fs::exists(mfDir() + "/" + name))
            fs::copy_file(mfDir() + "/" + name, fs::path(keep) / (tag + "-" + name), fs::copy_options::overwrite_existing);
}
