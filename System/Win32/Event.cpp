#include "System/Win32/Event.h"
#include "Engine/App/RealNorvaApp.h"
#include "System/Win32/ConsoleWindow.h"

CEvent gEvent;
int gnLastKey = 0;

int CEvent::mfPost(int kind, int v0, int v1, int v2, int v3)
{
    int next = (mnWrite + 1) & (QUEUE_SIZE - 1);
    if (next == mnRead)
        return 0;
    mnKinds[mnWrite] = kind;
    mnValues[mnWrite][0] = v0;
    mnValues[mnWrite][1] = v1;
    mnValues[mnWrite][2] = v2;
    mnValues[mnWrite][3] = v3;
    mnWrite = next;
    return 1;
}

void CEvent::mfSend()
{
    if (gnDedicated)
    {
        PollConsoleInput();
        return;
    }
    mnRead = mnWrite;
}
