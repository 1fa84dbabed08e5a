#pragma once
// The hidden scene mode's switch and roles, for the mode's procedures and
// their tests.
#include <string>

// Whether the mode is on for these values of sv_GameType and Developer.
bool        SceneSwitchOn(const char* gameType, const char* developer);
// A model name as the roles compare it: upper case, without its model
// extension and its folders.
std::string SceneModelKey(const char* model);
// Whether the model gives the WOMAN role.
bool        SceneIsWoman(const char* model);
