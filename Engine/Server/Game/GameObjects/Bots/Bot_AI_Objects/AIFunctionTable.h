#pragma once
// The static procedure table: rows of name and function that the AI world
// looks up when the procedure registry does not hold a name. Each family of
// procedures supplies its rows as an array of its own (a static
// CAIFunctionRows in its source); the table puts the families in the order
// of their places and ends with a row whose name is null.
#include "Engine/App/AIFunctionRegistry.h"

// One row; the hash byte is 0 in the family's array and filled in the table
// at first lookup.
struct SStaticAIFunction
{
    const char*   name;
    AIProcedure   function;
    unsigned char hash;
};

// The places of the families in the table, in table order.
enum EAIFunctionRowsPlace
{
    AIROWS_BASTER,
    AIROWS_MARIO,
    AIROWS_LR300,
    AIROWS_RON,
    AIROWS_GREGOR,
    AIROWS_ASSAULT,
    AIROWS_SCENE,
    AIROWS_OTHER,   // families without a place of their own, after all others
};

// A family's rows (count of them, or up to a row with a null name when
// count is negative), entered into the table at static initialisation. The
// array must outlive the program's last lookup.
class CAIFunctionRows
{
public:
    int                      mnPlace;
    const SStaticAIFunction* mpRows;
    int                      mnCount;
    CAIFunctionRows*         mpNext;

    CAIFunctionRows(int place, const SStaticAIFunction* rows, int count = -1);
};

// The assembled table, ended by a row with a null name.
SStaticAIFunction* AIFunctionTable();
// The number of rows before the end row.
int AIFunctionTableSize();

// The table's lookup: the one-entry cache of the name's hash byte, then a
// scan by stored hash bytes, then a scan that fills the hash bytes as it
// goes; a hit enters the cache. Names compare without case. Null when no
// row holds the name.
SStaticAIFunction* FindStaticAIFunction(const char* name);
// The table's own spelling of a name, without touching the cache or the
// hash bytes; null when no row holds it.
const char* StaticAIFunctionName(const char* name);
