#pragma once
// The console window: the log window of every engine, and the whole user
// interface of a dedicated server, whose input line runs console commands.
// Here it is the process's standard output, and on a dedicated server its
// standard input; SIGINT and SIGTERM close it.

void CreateConsoleWindow();
void DestroyConsoleWindow();

// Shows a finished text (it is not formatted again). Returns its length,
// 0 without a window, -1 before the window is ready.
int  ConsoleWindowOutput(const char* text);

// Reads the input line of a dedicated server without waiting: whole lines
// go to the command buffer, in order; those that do not fit yet wait and go
// over in later calls. Once standard input ends it is not read again.
void PollConsoleInput();

// The descriptor a dedicated server waits on for typed input between frames;
// -1 while no input is read (none, ended, or lines still waiting).
int  ConsoleWindowInputHandle();
// A wait on that descriptor ran out: nothing was typed, and the next
// PollConsoleInput does not ask the input again (what comes in between is
// read by the call after it).
void ConsoleWindowNoteQuiet();
