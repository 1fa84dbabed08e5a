#pragma once
// A seeded large deathmatch level as level source text: rooms on a grid on
// three floors, corridors with doors, stairs, ramps, lifts and ladders
// between the floors, water and lava pits, jump pads onto balconies,
// teleporters, items, spawn spots and lights. The same seed gives the same
// text; lines marked only=ctf or only=dom give the team variants.
#include <string>

std::string GenerateLevelSource(unsigned seed);
