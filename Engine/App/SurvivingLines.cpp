/*
 * Keeps single commands in a packed array and feeds them back to the command buffer in the order
 * they were added. mfAdd strips one trailing newline and refuses what would not be exactly one
 * line; mfAppendToBuffer puts the newline back. Only the first mnCount rows are live.
 */
#include "Engine/App/SurvivingLines.h"
#include "Engine/App/AppCommands.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>

CSurvivingLines gSurvivingLines;

int CSurvivingLines::mfAdd(const char* line)
{
    if (!line)
        return 0;
    size_t len = strlen(line);
    // The buffer's line ends are ours to add: one at the end is dropped.
    if (len && line[len - 1] == '\n')
        len--;
    if (len >= LINE_SIZE || memchr(line, ';', len) || memchr(line, '\n', len) || memchr(line, '\r', len))
    {
        gpSystem->mfPrintf(3, "Line not kept for the next level (too long or more than one command): %.40s\n", line);
        return 0;
    }
    if (mnCount >= MAX_LINES)
    {
        gpSystem->mfPrintf(3, "Line not kept for the next level (%i lines kept already): %.40s\n", (int)MAX_LINES, line);
        return 0;
    }
    memcpy(mLines[mnCount], line, len);
    mLines[mnCount][len] = 0;
    mnCount++;
    return 1;
}

void CSurvivingLines::mfRemove(int i)
{
    if (i < 0 || i >= mnCount)
        return;
    // With 5 lines and i = 1, three rows (2 to 4) move to 1 to 3; taking out the last row moves
    // none.
    memmove(mLines[i], mLines[i + 1], (size_t)(mnCount - i - 1) * LINE_SIZE);
    mnCount--;
}

void CSurvivingLines::mfAppendToBuffer() const
{
    for (int i = 0; i < mnCount; i++)
    {
        char text[LINE_SIZE + 2];
        snprintf(text, sizeof text, "%s\n", mLines[i]);
        gCmd.mfAddText(text);
    }
}
