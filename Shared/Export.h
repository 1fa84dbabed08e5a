#pragma once
// Marks a symbol that a deliverable exports by name.
#define NORVA_EXPORT extern "C" __attribute__((visibility("default")))
#define NORVA_PRINTF(f, a) __attribute__((format(printf, f, a)))
