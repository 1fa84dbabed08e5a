// The five characters' rows of the static procedure table, each set in its
// fixed order: the fighting objectives, the item search (Mario and Lr300),
// the style targets and the eight rules. Each row names its character's
// body; the rows that share one body name one function.
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/CharacterProcedures.h"

namespace {

// One function for the rule rows whose bodies and numbers are the same.
void R_Shared_Fighting_Control(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // FightingControl asks only whether the character is Mario, so passing CH_BASTER gives the
    // right numbers for Baster, Lr300, Ron and Gregor alike. SRule then carries CH_BASTER
    // whichever of the four owns the row. If one of them ever gets its own number there, it needs
    // a function of its own first.
    CharacterRule(CH_BASTER, RULE_FIGHTING_CONTROL, o);
}
// Stands in the rows of Lr300, Ron and Gregor. BaseOrgCtrl branches on CH_BASTER alone, so any of
// these three constants gives the same result; Baster must not use this function, or it would lose
// its extra penalty while stopped.
void R_Shared_BaseOrgCtrl(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CharacterRule(CH_LR300, RULE_BASE_ORG_CTRL, o);
}

// Makes one character's table functions by pasting Name into the function names and passing ch on
// to the shared bodies. All but the R_..._Rule helper have the same three parameters, because the
// rows store them as pointers of one type; a parameter that the body doesn't need is left unnamed.
// The BaseOrgCtrl and Fighting_Control rules are missing here on purpose, since some characters
// share them. Don't put a // comment inside: the backslash joins the lines first, so the comment
// would swallow the rest of the macro.
#define CHARACTER_BODIES(Name, ch)                                                                               \
    void Name##_Fighting_Control_Think(CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object*)               \
    {                                                                                                            \
        CharacterControlThink(ch, o, v);                                                                         \
    }                                                                                                            \
    void Name##_Fighting_Control_event_entry(CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object*)         \
    {                                                                                                            \
        CharacterControlEvent(ch, o, v);                                                                         \
    }                                                                                                            \
    void Name##_Fighting_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)                       \
    {                                                                                                            \
        CharacterFightCheck(ch, o, p);                                                                           \
    }                                                                                                            \
    void Name##_Fighting_GetTargetsFild(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)                \
    {                                                                                                            \
        CharacterFightTargets(ch, o);                                                                            \
    }                                                                                                            \
    void Name##_Fighting_CheckChild(CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object* p)                \
    {                                                                                                            \
        CharacterFightChild(ch, o, v, p);                                                                        \
    }                                                                                                            \
    void Name##_FightingEvas_GetTargetsFild(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)            \
    {                                                                                                            \
        CharacterStyleTargets(ch, CHARACTER_EVASION, o);                                                         \
    }                                                                                                            \
    void Name##_FightingPros_GetTargetsFild(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)            \
    {                                                                                                            \
        CharacterStyleTargets(ch, CHARACTER_PROSECUTION, o);                                                     \
    }                                                                                                            \
    void Name##_FightingDuel_GetTargetsFild(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)            \
    {                                                                                                            \
        CharacterStyleTargets(ch, CHARACTER_DUEL, o);                                                            \
    }                                                                                                            \
    void R_##Name##_Rule(ECharacterRule role, CIdealObject* o) { CharacterRule(ch, role, o); }                   \
    void R_##Name##_BaseGetItem(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)                        \
    {                                                                                                            \
        R_##Name##_Rule(RULE_BASE_GET_ITEM, o);                                                                  \
    }                                                                                                            \
    void R_##Name##_TakeItem(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)                           \
    {                                                                                                            \
        R_##Name##_Rule(RULE_TAKE_ITEM, o);                                                                      \
    }                                                                                                            \
    void R_##Name##_Fighting(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)                           \
    {                                                                                                            \
        R_##Name##_Rule(RULE_FIGHTING, o);                                                                       \
    }                                                                                                            \
    void R_##Name##_FightingEvas(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)                       \
    {                                                                                                            \
        R_##Name##_Rule(RULE_FIGHTING_EVAS, o);                                                                  \
    }                                                                                                            \
    void R_##Name##_FightingPros(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)                       \
    {                                                                                                            \
        R_##Name##_Rule(RULE_FIGHTING_PROS, o);                                                                  \
    }                                                                                                            \
    void R_##Name##_FightingDuel(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)                       \
    {                                                                                                            \
        R_##Name##_Rule(RULE_FIGHTING_DUEL, o);                                                                  \
    }

// For Baster this defines, among others, Baster_Fighting_Check and R_Baster_TakeItem. The row
// macros below paste the same names together, so a function renamed or added in CHARACTER_BODIES
// has to be matched in OBJECTIVE_ROWS_HEAD, OBJECTIVE_ROWS_TAIL or RULE_ROWS_END.
CHARACTER_BODIES(Baster, CH_BASTER)
CHARACTER_BODIES(Mario, CH_MARIO)
CHARACTER_BODIES(Lr300, CH_LR300)
CHARACTER_BODIES(Ron, CH_RON)
CHARACTER_BODIES(Gregor, CH_GREGOR)

void Mario_FindItem_Think(CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object* p)
{
    // Written by hand because only two characters have this row; in the macro it would give the
    // other three a function that no row uses.
    CharacterFindItemThink(CH_MARIO, o, v, p);
}
void Lr300_FindItem_Think(CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object* p)
{
    CharacterFindItemThink(CH_LR300, o, v, p);
}
// Baster needs its own function because BaseOrgCtrl takes 10000 from some operations of types 1
// and 2 for CH_BASTER alone, while the bot is stopped at an invalid route.
void R_Baster_BaseOrgCtrl(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CharacterRule(CH_BASTER, RULE_BASE_ORG_CTRL, o);
}
// Mario passes its own constant, yet BaseOrgCtrl treats it just as it treats Lr300, Ron and
// Gregor.
void R_Mario_BaseOrgCtrl(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CharacterRule(CH_MARIO, RULE_BASE_ORG_CTRL, o);
}
// Can't use the shared function: for CH_MARIO, FightingControl picks a larger bonus, reach and
// frag factor (250, 800 and 20 against 150, 300 and 10).
void R_Mario_Fighting_Control(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CharacterRule(CH_MARIO, RULE_FIGHTING_CONTROL, o);
}

// The rows are cut into a head and a tail so that Mario and Lr300 can put their item search row
// between them and still keep the fixed order. #Name turns the argument into a string and the
// compiler joins it to the literal beside it, so Baster gives "Baster_Fighting_Control_Think". The
// macro ends without a comma; the array that uses it writes one.
#define OBJECTIVE_ROWS_HEAD(Name)                                                                                \
    { #Name "_Fighting_Control_Think", Name##_Fighting_Control_Think, 0 },                                       \
        { #Name "_Fighting_Control_event_entry", Name##_Fighting_Control_event_entry, 0 }
// The string and the function in each row are built from the same Name, so a row can't name one
// character and run another's function. The tail stops before BaseOrgCtrl because from there on
// the function may be a shared one.
#define OBJECTIVE_ROWS_TAIL(Name)                                                                                \
    { #Name "_Fighting_Check", Name##_Fighting_Check, 0 },                                                       \
        { #Name "_Fighting_GetTargetsFild", Name##_Fighting_GetTargetsFild, 0 },                                 \
        { #Name "_Fighting_CheckChild", Name##_Fighting_CheckChild, 0 },                                         \
        { #Name "_FightingEvas_GetTargetsFild", Name##_FightingEvas_GetTargetsFild, 0 },                         \
        { #Name "_FightingPros_GetTargetsFild", Name##_FightingPros_GetTargetsFild, 0 },                         \
        { #Name "_FightingDuel_GetTargetsFild", Name##_FightingDuel_GetTargetsFild, 0 },                         \
        { "R_" #Name "_BaseGetItem", R_##Name##_BaseGetItem, 0 },                                                \
        { "R_" #Name "_TakeItem", R_##Name##_TakeItem, 0 },                                                      \
        { "R_" #Name "_Fighting", R_##Name##_Fighting, 0 }
// Takes the two functions that may be shared as arguments, while the row names still come from
// Name. Ron's row is thus called "R_Ron_BaseOrgCtrl" although it runs R_Shared_BaseOrgCtrl.
#define RULE_ROWS_END(Name, orgCtrl, control)                                                                    \
    { "R_" #Name "_BaseOrgCtrl", orgCtrl, 0 }, { "R_" #Name "_Fighting_Control", control, 0 },                   \
        { "R_" #Name "_FightingEvas", R_##Name##_FightingEvas, 0 },                                              \
        { "R_" #Name "_FightingPros", R_##Name##_FightingPros, 0 },                                              \
        { "R_" #Name "_FightingDuel", R_##Name##_FightingDuel, 0 }

// Two head rows, nine tail rows and five end rows make 16.
const SStaticAIFunction kBasterRows[] = {
    OBJECTIVE_ROWS_HEAD(Baster),
    OBJECTIVE_ROWS_TAIL(Baster),
    RULE_ROWS_END(Baster, R_Baster_BaseOrgCtrl, R_Shared_Fighting_Control),
};
// One row more than Baster, 17 in all, with the item search third. Mario is the only character
// here that uses no shared rule function.
const SStaticAIFunction kMarioRows[] = {
    OBJECTIVE_ROWS_HEAD(Mario),
    { "Mario_FindItem_Think", Mario_FindItem_Think, 0 },
    OBJECTIVE_ROWS_TAIL(Mario),
    RULE_ROWS_END(Mario, R_Mario_BaseOrgCtrl, R_Mario_Fighting_Control),
};
// Has the item search row in the same place as Mario, but takes both shared rule functions.
const SStaticAIFunction kLr300Rows[] = {
    OBJECTIVE_ROWS_HEAD(Lr300),
    { "Lr300_FindItem_Think", Lr300_FindItem_Think, 0 },
    OBJECTIVE_ROWS_TAIL(Lr300),
    RULE_ROWS_END(Lr300, R_Shared_BaseOrgCtrl, R_Shared_Fighting_Control),
};
// Ron and Gregor have the same layout as Baster and differ from it in the BaseOrgCtrl function,
// which is the shared one.
const SStaticAIFunction kRonRows[] = {
    OBJECTIVE_ROWS_HEAD(Ron),
    OBJECTIVE_ROWS_TAIL(Ron),
    RULE_ROWS_END(Ron, R_Shared_BaseOrgCtrl, R_Shared_Fighting_Control),
};
const SStaticAIFunction kGregorRows[] = {
    OBJECTIVE_ROWS_HEAD(Gregor),
    OBJECTIVE_ROWS_TAIL(Gregor),
    RULE_ROWS_END(Gregor, R_Shared_BaseOrgCtrl, R_Shared_Fighting_Control),
};

// The objects have internal linkage, so no other source file can name them; their constructors are
// what passes the rows on. Since nothing outside refers to this file, a linker taking it from a
// static library could leave it out, rows and all. The arrays stand above the objects in the same
// file, so they are ready when the constructors run. The count comes from sizeof and follows when
// a row is added.
CAIFunctionRows gBasterRows(AIROWS_BASTER, kBasterRows, (int)(sizeof kBasterRows / sizeof kBasterRows[0]));
// The AIROWS_ constant and the array must belong to the same character: both are plain arguments,
// so the compiler wouldn't notice a mismatch.
CAIFunctionRows gMarioRows(AIROWS_MARIO, kMarioRows, (int)(sizeof kMarioRows / sizeof kMarioRows[0]));
CAIFunctionRows gLr300Rows(AIROWS_LR300, kLr300Rows, (int)(sizeof kLr300Rows / sizeof kLr300Rows[0]));
CAIFunctionRows gRonRows(AIROWS_RON, kRonRows, (int)(sizeof kRonRows / sizeof kRonRows[0]));
CAIFunctionRows gGregorRows(AIROWS_GREGOR, kGregorRows, (int)(sizeof kGregorRows / sizeof kGregorRows[0]));

} // namespace
