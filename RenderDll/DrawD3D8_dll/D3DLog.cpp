// The driver log.
#include "RenderDll/DrawD3D8_dll/D3DLog.h"
#include <ctime>
#include <sys/stat.h>

namespace {

// Writes the local date and time as two strings. Switching the log on opens the file and stamps a
// banner, switching it off stamps another and closes it, and in between the frame calls write only
// while the file is open. The file pointer is the whole state: null means off.
void Stamp(char* date, size_t dateSize, char* clock, size_t clockSize)
{
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    strftime(date, dateSize, "%m/%d/%y", &t);
    strftime(clock, clockSize, "%H:%M:%S", &t);
}

} // namespace

void CD3DDriverLog::mfSwitch(bool on)
{
    char date[16], clock[16];
    // Both branches test the current state, so repeating a switch does nothing and writes no
    // second banner.
    if (on && !mpFile)
    {
        if (mfnPrint)
        {
            char text[300];
            snprintf(text, sizeof text, "Direct3D log file '%s'\n", mpPath);
            mfnPrint(5, text);
        }
        struct stat st;
        // A file of exactly 65536 bytes is still appended to. If stat fails, as for a file not
        // there yet, "a+" creates it.
        bool large = stat(mpPath, &st) == 0 && st.st_size > 65536;
        mpFile = fopen(mpPath, large ? "w" : "a+");
        // After a failed open the pointer stays null, so the frame banners are skipped and the
        // next switch on tries again.
        if (!mpFile)
            return;
        Stamp(date, sizeof date, clock, sizeof clock);
        fprintf(mpFile, "\n==========================================\n");
        fprintf(mpFile, "Direct3D Log file open: %s (%s)\n", date, clock);
        fprintf(mpFile, "==========================================\n");
    }
    else if (!on && mpFile)
    {
        Stamp(date, sizeof date, clock, sizeof clock);
        fprintf(mpFile, "\n==========================================\n");
        fprintf(mpFile, "Direct3D Log file close: %s (%s)\n", date, clock);
        fprintf(mpFile, "==========================================\n");
        fclose(mpFile);
        mpFile = nullptr;
    }
}

void CD3DDriverLog::mfBeginFrame()
{
    if (mpFile)
        fputs("***********************************\n*********** BeginFrame ************\n"
              "***********************************\n", mpFile);
}

void CD3DDriverLog::mfEndFrame()
{
    if (!mpFile)
        return;
    fputs("***********************************\n************ EndFrame *************\n"
          "***********************************\n\n\n", mpFile);
    // Flushing once per frame puts each finished frame on disk, so a later crash loses at most the
    // current one.
    fflush(mpFile);
}
