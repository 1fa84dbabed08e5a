// Linear congruential generator with the classic constants; the result is
// bits 16..30 of the state, so the largest value is 32767.
#include "Shared/Basic/Random.h"

static unsigned gnRandState = 1;

int NRand()
{
    gnRandState = gnRandState * 1103515245u + 12345u;
    return (int)((gnRandState >> 16) & NRAND_MAX);
}

void NSRand(unsigned seed)
{
    gnRandState = seed;
}
