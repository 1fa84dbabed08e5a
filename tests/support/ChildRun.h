#pragma once
// Whole runs of a program in a child process.
#include <string>
#include <sys/types.h>
#include <vector>

// Starts program with args in folder: standard input from the file input
// there (null: an input at its end), output and errors into stdout.txt and
// stderr.txt there. Without display the child gets no display either. The
// child exits 90 when it cannot enter the folder, 91 when the program does
// not start.
pid_t StartChild(const std::string& folder, const std::string& program, std::vector<std::string> args,
                 const char* input = nullptr, bool display = true);

// The exit code of a started child (128 + the signal when one ended it),
// -1 when it did not end within the time; it is then killed, unless it may
// go on.
int WaitChild(pid_t pid, int seconds = 30, bool goOn = false);
