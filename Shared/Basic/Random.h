#pragma once
// The engine's pseudo-random generator: seedable, 15-bit results (0..32767).
// Used wherever the game wants the C run time's rand() and srand().

#define NRAND_MAX 32767

int  NRand();
void NSRand(unsigned seed);
