/*
 * Keeps chat lines in a ring that overwrites its oldest slot, so a returned pointer shows other
 * text after sixteen more stores.
 */
#include "Engine/App/ChatStore.h"
#include "Engine/App/AppCommands.h"
#include <cstdio>

CChatStore gChatStore;

const char* CChatStore::mfStore(const char* line)
{
    char* place = mLines[mnNext];
    snprintf(place, LINE_SIZE, "%s", line ? line : "");
    mnNext = (mnNext + 1) % LINES;
    mnStored++;
    return place;
}

const char* CChatStore::mfRecent(int n) const
{
    if (n < 0 || n >= LINES || n >= mnStored)
        return nullptr;
    return mLines[(mnNext - 1 - n + 2 * LINES) % LINES];
}
