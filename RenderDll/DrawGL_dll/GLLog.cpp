// The driver log "OpenGL.log", switched by gl_Log at frame begin.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "Shared/Basic/TextUtil.h"
#include "System/Win32/SystemDriver.h"
#include <ctime>

// Opens and closes the log file to match the value of CV_gl_Log. mfUpdateLog closes it at 0, opens
// it at other values, and at 2 also has mfSwitchGLLog put the logging wrappers into the GL table.
// mpLogFile is the shared state: non-null means open, and both closing paths go through CloseLog,
// which sets it back to null.
static const char LOG_NAME[] = "OpenGL.log";
static const char LOG_RULE[] = "==========================================\n";
enum { LOG_MAX_SIZE = 65536 };

// The close banner after the lead, then the file is closed.
static void CloseLog(FILE*& file, const char* lead)
{
    if (!file)
        return;
    char date[16], time_[16];
    DateAndTime(date, time_);
    fputs(lead, file);
    fputs(LOG_RULE, file);
    fprintf(file, "OpenGL Log file close: %s (%s)\n", date, time_);
    fputs(LOG_RULE, file);
    fclose(file);
    file = nullptr;
}

void CRender3DOpenGL::mfUpdateLog()
{
    CV_gl_Log.mnFlags &= ~VF_MODIFIED;
    if (!CV_gl_Log.mnValue)
    {
        mfSwitchGLLog(0);
        CloseLog(mpLogFile, "\n");
        return;
    }
    if (CV_gl_Log.mnValue == 2)
        mfSwitchGLLog(1);
    if (mpLogFile)
        return;

    gpSystem->mfPrintf(5, "OpenGL log file '%s'\n", LOG_NAME);
    FILE* file = fopen(LOG_NAME, "a+");
    if (!file)
        return;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    // A file of 65536 bytes is still appended to; one of 65537 is emptied and started again.
    if (size > LOG_MAX_SIZE)
    {
        fclose(file);
        file = fopen(LOG_NAME, "w");
        if (!file)
            return;
    }
    // Set after a successful open, so a failed fopen leaves it null and the next call tries again.
    mpLogFile = file;
    char date[16], time_[16];
    DateAndTime(date, time_);
    fputs("\n", file);
    fputs(LOG_RULE, file);
    fprintf(file, "OpenGL Log file open: %s (%s)\n", date, time_);
    fputs(LOG_RULE, file);
}

void CRender3DOpenGL::mfCloseLog()
{
    CloseLog(mpLogFile, "\n\n");
}
