#pragma once
// The duel level of the whole runs: its level source text, and the packed
// level built from it.
#include <string>

std::string DuelSource();
// The level file ("duel.nlv") built from the source; empty with the reason
// in error.
std::string DuelLevelFile(std::string& error);
