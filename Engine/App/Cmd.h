#pragma once
// Command processor, command table and the program's argument list.

// Program arguments (filled once by the engine main).
void StoreCommandLine(int argc, char** argv);
int  FindCommandLineArg(const char* text);
