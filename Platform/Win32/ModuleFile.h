#pragma once
// Where modules are found: the engine's loader and a render driver's both
// compile this file.
#include <string>

// The folder of the running program, without a trailing slash ("." when
// unknown).
std::string ProgramFolder();
// "X.dll" becomes "X.so"; a name without an extension gets ".so".
// Backslashes become slashes.
std::string SharedObjectName(const char* name);
