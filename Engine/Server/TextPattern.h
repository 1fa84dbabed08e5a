#pragma once
// Texts of the localisation file used as patterns for the messages the
// server sends: the file is data, so only its "%s" places are filled.
#include <cstddef>

// Copies pattern into out (size bytes with its terminator); each "%s" takes
// the next of the count arguments, any other "%" stays as it is.
void FillPattern(char* out, size_t size, const char* pattern, const char* const* args, int count);

// The localised text of a key, else the key itself.
const char* LocalizedKeyText(const char* key);
