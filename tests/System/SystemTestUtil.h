#pragma once
// Helpers of the system tests. Every test process runs in a fresh temporary
// folder, so its NorvaLog.txt is its own.
#include <string>

std::string ReadFile(const char* path);
void WriteFile(const char* path, const std::string& text);
// The log so far (flushed first).
std::string ReadLog();
// Whether CIniFile reads keys yet.
