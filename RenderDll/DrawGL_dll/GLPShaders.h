#pragma once
// Combiner and texture-shader scripts: the parser's entry with the twelve
// recorders that turn its GL calls into a byte stream, and the player of
// such a stream.
#include <cstdint>
#include "Shared/TArray.h"

// Runs the parser on a "!!RC1.0" or "!!TS1.0" script. With a target the
// twelve calls of the opcode table are recorded into it and not issued;
// without one they go to the GL. Messages are read from the parser's
// error list afterwards (nvErrorCount, nvError).
void nvparse(const char* text, TArray<uint8_t>* target);

// Replays a recording through the entry-point table: 1 at its end opcode,
// 0 when an unknown opcode stopped it.
int gfPlayGLRecord(const uint8_t* record);

// Clears the once-a-life texture-shader check (a new driver life).
void gfResetNVParseChecks();
