#pragma once
// The process's standard input and output, as the console window uses them:
// whether they are open, raw terminal input, reading without waiting, the
// descriptor to wait on, and the close signals (SIGINT, SIGTERM).

enum
{
    CONSOLE_END    = -1,    // the input has ended
    CONSOLE_CLOSED = -2,    // there is no input (closed descriptor)
};

// Standard output can be written to.
int  ConsoleOutputOpen();
// Standard input is open for reading.
int  ConsoleInputOpen();
// Both standard input and output are terminals.
int  ConsoleIsTerminal();
// Raw input on the terminal: every key arrives at once and is not echoed by
// the terminal. Returns 1 when raw input is on. Off puts back the terminal's
// own settings; they come back at exit too.
int  ConsoleSetRawInput(int on);
// Reads what has arrived without waiting: the byte count, 0 when nothing is
// there yet, CONSOLE_END or CONSOLE_CLOSED.
int  ConsoleRead(char* buffer, int size);
// The descriptor of standard input, for WaitForReadable.
int  ConsoleInputHandle();
// SIGINT and SIGTERM call the handler (it may only set a flag); null puts
// back what was there before.
void ConsoleSetCloseHandler(void (*handler)());
