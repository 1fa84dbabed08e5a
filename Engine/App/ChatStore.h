#pragma once
// The last 16 chat lines the server gave out, for the HUD: a ring of texts
// of 2048 characters.

class CChatStore
{
public:
    enum { LINES = 16, LINE_SIZE = 2048 };

    char mLines[LINES][LINE_SIZE] = {};
    int  mnNext = 0;     // the place the next line goes to
    int  mnStored = 0;   // lines stored since start-up

    // Stores the line (cut to 2047 characters) and returns its place.
    const char* mfStore(const char* line);
    // The n-th newest line (0 the newest), or null.
    const char* mfRecent(int n) const;
};
