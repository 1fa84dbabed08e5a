#pragma once
// The five fighting characters (Baster, Mario, Lr300, Ron, Gregor): each
// rates the fighting styles and their weapons, and values items, by its own
// numbers. The character's own procedures call these directly; they are not
// bound by name.
class CSObject;
class CIdealObject;
class CIdeal_Objective_Object;
class CIdeal_Procedure_Object;
class CWorld_Event;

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

// The bodies of the characters' rows in the static procedure table; each
// does nothing for a subject of another kind than its role's.
void CharacterControlThink(ECharacter ch, CIdealObject* o, CWorld_Event* v);
void CharacterControlEvent(ECharacter ch, CIdealObject* o, CWorld_Event* v);
void CharacterFightCheck(ECharacter ch, CIdealObject* o, CIdeal_Procedure_Object* p);
void CharacterFightTargets(ECharacter ch, CIdealObject* o);
void CharacterFightChild(ECharacter ch, CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object* p);

// Where a style objective sends the bot: the best of the points around it
// by the character's numbers, or a wanted item lying on that point.
enum { CHARACTER_DUEL, CHARACTER_PROSECUTION, CHARACTER_EVASION };
void CharacterStyleTargets(ECharacter ch, int style, CIdealObject* o);
// How well a weapon (fighting index) suits a distance, 0 to 1.
float WeaponRangeFactor(int weapon, float distance);

// Mario's and Lr300's item search think (nothing for the others).
void CharacterFindItemThink(ECharacter ch, CIdealObject* o, CWorld_Event* a, CIdeal_Procedure_Object* p);

// The characters' rules, by role; the owner is the rule object.
enum ECharacterRule
{
    RULE_BASE_GET_ITEM,
    RULE_TAKE_ITEM,
    RULE_FIGHTING,
    RULE_BASE_ORG_CTRL,
    RULE_FIGHTING_CONTROL,
    RULE_FIGHTING_EVAS,
    RULE_FIGHTING_PROS,
    RULE_FIGHTING_DUEL,
};
void CharacterRule(ECharacter ch, ECharacterRule role, CIdealObject* owner);
