// The driver log: banners, frames, appending and starting anew past 64 KiB.
#include "RenderDll/DrawD3D8_dll/D3DLog.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string Read(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Moves on by one character after each hit, so overlapping matches count too.
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Collects the level and text of each message in one string, for example "5:Direct3D log file
// ...".
std::string gPrinted;
void Print(int level, const char* text)
{
    gPrinted += std::to_string(level) + ":" + text;
}

TEST(D3DDriverLog, BannersFramesAndSize)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/d3d8logXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Declared outside the block because the log is given only a pointer to its characters.
    std::string path = std::string(dir) + "/Direct3D.log";
    {
        CD3DDriverLog log;
        log.mpPath = path.c_str();
        log.mfnPrint = Print;
        log.mfBeginFrame();         // closed: nothing
        log.mfSwitch(true);
        log.mfSwitch(true);         // already open: no second banner
        log.mfBeginFrame();
        log.mfEndFrame();
        log.mfSwitch(false);
        log.mfEndFrame();
        log.mfSwitch(true);         // appends
    }                               // the destructor closes
    std::string text = Read(path);
    // The first switch on and the one after switching off each write a banner; the repeated switch
    // on does not. The two closings come from mfSwitch(false) and the destructor.
    EXPECT_EQ(Count(text, "Direct3D Log file open: "), 2);
    EXPECT_EQ(Count(text, "Direct3D Log file close: "), 2);
    // Of the two calls each to begin and end a frame, only the pair made while the log was open is
    // written.
    EXPECT_EQ(Count(text, "*********** BeginFrame ************\n"), 1);
    EXPECT_EQ(Count(text, "************ EndFrame *************\n***********************************\n\n\n"), 1);
    EXPECT_LT(text.find("BeginFrame"), text.find("EndFrame"));
    EXPECT_EQ(Count(gPrinted, "5:Direct3D log file '" + path + "'\n"), 2);

    // Past 64 KiB the log starts anew.
    {
        // 70000 bytes on top of the earlier text exceed the limit of 65536.
        std::ofstream big(path, std::ios::app);
        big << std::string(70000, 'x');
    }
    {
        CD3DDriverLog log;
        log.mpPath = path.c_str();
        log.mfSwitch(true);
    }
    text = Read(path);
    // One banner and a small size show that the old text was dropped rather than appended to.
    EXPECT_EQ(Count(text, "Direct3D Log file open: "), 1);
    EXPECT_LT(text.size(), 1000u);
    // The file goes first, since rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir);
}

} // namespace
