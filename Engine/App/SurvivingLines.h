#pragma once
// The command lines that run again at every level change (restart,
// changelevel, nextmap): 48 lines of 128 characters. The bot rows add theirs,
// removebot takes them out, connect empties the list.

class CSurvivingLines
{
public:
    enum { MAX_LINES = 48, LINE_SIZE = 128 };

    char mLines[MAX_LINES][LINE_SIZE] = {};
    int  mnCount = 0;

    // Adds one line (a "\n" ends it in the command buffer). A line over 127
    // characters, one holding ';' or a line break, and a 49th are refused
    // with a warning; returns 1 when the line was kept.
    int  mfAdd(const char* line);
    // Takes out line i (0-based); the later ones move up.
    void mfRemove(int i);
    void mfClear() { mnCount = 0; }
    // Appends every line to the command buffer.
    void mfAppendToBuffer() const;
};
