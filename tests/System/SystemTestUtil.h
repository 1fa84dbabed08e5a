#pragma once
// Helpers of the system tests. Every test process runs in a fresh temporary
// folder, so its NorvaLog.txt is its own.
#include <string>
#include "TestFile.h"

// The log so far (flushed first).
std::string ReadLog();
