#pragma once
// What a bot says about an event: the phrase key of an event with the
// chance it is left unsaid, a phrase's text macros, and the comment itself.
#include <string>

class CSObject;
class CWorld_Event;
class CIdeal_Objective_Object;

// The phrase key for the event seen by bot, and the threshold p that a
// fresh random number must exceed for the key to be used; null without a
// key.
const char* SayEventKey(CSObject* bot, CWorld_Event* e, float* p);

// The phrase with %BOT, %ACT, %OWN and %LEV put in (missing names are
// empty); at most size - 1 characters.
void ExpandPhrase(const char* phrase, CSObject* bot, CWorld_Event* e, char* out, int size);

// The comment of the objective's bot on the event, under the limit of 3
// phrases in 5 s: the text said (empty when none) and the sound, if any.
std::string SayOnEvent(CIdeal_Objective_Object* o, CWorld_Event* e, std::string* sound);
