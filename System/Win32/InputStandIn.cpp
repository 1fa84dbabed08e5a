/*
 * Starts with the window active and all other fields zero or null.
 */
#include "System/Win32/InputStandIn.h"

SInputStandIn gInputStandIn = { 0, nullptr, 1, nullptr, nullptr };
