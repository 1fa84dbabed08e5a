#pragma once
// The sample levels of the build tree, loaded through the level loader as a
// render driver would, and bound to the world.
#include <string>

class CModelBsp;

// Loads the tests' Data/Maps/<name>.nlv (once per name) and binds it with mfSetWorld(0).
CModelBsp* BindSampleLevel(const char* name);

// The "SObjects" lump of the tests' Data/Maps/<name>.nlv, or "" when the level or its
// lump is missing.
std::string SampleLevelEntities(const char* name);
