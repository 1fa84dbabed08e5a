// The maps-loop rows of the game command link: `mapsloop` and `nextmap`
// reach the server's loop through them.
#include "Engine/App/GameCommandLink.h"
#include "Engine/Server/Server.h"

namespace {

int CompileMapsLoop(const char* name) { return gServer.mfCompileMapsLoop(name); }

int MapsLoopEntries() { return (int)gServer.mMapsLoop.size(); }

// The entry after the current one, wrapping at the end.
const char* NextMapsLoopEntry()
{
    int n = (int)gServer.mMapsLoop.size();
    if (!n)
        return nullptr;
    gServer.mnMapsLoopIndex = gServer.mnMapsLoopIndex + 1 >= n ? 0 : gServer.mnMapsLoopIndex + 1;
    return gServer.mfNextMapsLoopEntry();
}

void FreeMapsLoop() { gServer.mfFreeMapsLoop(); }

struct SMapsLoopLink
{
    SMapsLoopLink()
    {
        gGameCommandLink.mpfnCompileMapsLoop = CompileMapsLoop;
        gGameCommandLink.mpfnMapsLoopEntries = MapsLoopEntries;
        gGameCommandLink.mpfnNextMapsLoopEntry = NextMapsLoopEntry;
        gGameCommandLink.mpfnFreeMapsLoop = FreeMapsLoop;
    }
} gMapsLoopLink;

} // namespace
