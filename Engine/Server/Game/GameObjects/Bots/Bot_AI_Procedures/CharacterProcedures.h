#pragma once
// The five fighting characters (Baster, Mario, Lr300, Ron, Gregor): each
// rates the fighting styles and their weapons, and values items, by its own
// numbers. The character's own procedures call these directly; they are not
// bound by name.
class CSObject;
class CIdealObject;
class CIdeal_Objective_Object;

// Characters in the order of their AI files (dm_char1 .. dm_char5).
enum ECharacter { CH_BASTER, CH_MARIO, CH_LR300, CH_RON, CH_GREGOR, CH_COUNT };

// The character's form of the style-and-weapon weights: for each style
// (duel, prosecution, evasion) its weapon and weight; null outputs are
// skipped, and nothing is written while the fight has no enemy.
void CharacterFightingWeights(ECharacter ch, CIdeal_Objective_Object* f, int* duelWeapon, int* duelWeight,
                              int* prosWeapon, int* prosWeight, int* evasWeapon, int* evasWeight);
void Baster_GetFightingWeights_AND_Weapons(CIdeal_Objective_Object* f, int* duelWeapon, int* duelWeight,
                                           int* prosWeapon, int* prosWeight, int* evasWeapon, int* evasWeight);
void Mario_GetFightingWeights_AND_Weapons(CIdeal_Objective_Object* f, int* duelWeapon, int* duelWeight,
                                          int* prosWeapon, int* prosWeight, int* evasWeapon, int* evasWeight);
void Lr300_GetFightingWeights_AND_Weapons(CIdeal_Objective_Object* f, int* duelWeapon, int* duelWeight,
                                          int* prosWeapon, int* prosWeight, int* evasWeapon, int* evasWeight);
void Ron_GetFightingWeights_AND_Weapons(CIdeal_Objective_Object* f, int* duelWeapon, int* duelWeight,
                                        int* prosWeapon, int* prosWeight, int* evasWeapon, int* evasWeight);
void Gregor_GetFightingWeights_AND_Weapons(CIdeal_Objective_Object* f, int* duelWeapon, int* duelWeight,
                                           int* prosWeapon, int* prosWeight, int* evasWeapon, int* evasWeight);

// How much a character's bot wants the item object of that subtype now
// (0 without a bot, -2000 for an item it cannot use). The asker is the rule
// or objective that looks up the circumstances.
float CharacterItemNeed(ECharacter ch, int subtype, CSObject* bot, CIdealObject* asker, CSObject* item);
float GetItemNeedBaster(int subtype, CSObject* bot, CIdealObject* asker, CSObject* item);
float GetItemNeedMario(int subtype, CSObject* bot, CIdealObject* asker, CSObject* item);
float GetItemNeedLr300(int subtype, CSObject* bot, CIdealObject* asker, CSObject* item);
float GetItemNeedRon(int subtype, CSObject* bot, CIdealObject* asker, CSObject* item);
float GetItemNeedGregor(int subtype, CSObject* bot, CIdealObject* asker, CSObject* item);
