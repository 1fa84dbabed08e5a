/*
 * Turns field type codes into printable names and lists a descriptor table as text, one line per
 * field, with the type column taken from the same name lookup.
 */
#include "Engine/App/FieldDesc.h"

// Indexed by EFieldType, so the order must match the enum: F_VECTOR is 5 and picks "VECTOR". Too
// few names would still compile and leave null entries at the end.
static const char* const gFieldTypeNames[F_NUM_TYPES] = {
    "INT", "BYTE", "FLOAT", "LSTRING", "GSTRING", "VECTOR", "BVECTOR", "BFLOAT",
    "ANGLEHACK", "EDICT", "ITEM", "CLIENT", "INT_LIST", "FLOAT_LIST", "LSTRING_LIST",
    "VECTOR_LIST", "UCHAR_LIST", "SHORT_LIST", "SHORT_INT", "CHAR", "UCHAR",
    "VAR_IN_TARRAY0", "VAR_IN_TARRAY1", "VAR_IN_TARRAY2", "VAR_IN_TARRAY3",
    "VAR_IN_TARRAY4", "VAR_IN_TARRAY5", "VAR_IN_TARRAY6", "VAR_IN_TARRAY7",
    "VAR_IN_TARRAY8", "VAR_IN_TARRAY9", "VAR_IN_TARRAY10", "STRING_IND",
    "STRING_IND_LIST", "OTHER_GLOBAL_ID", "OTHER_IO_GLOBAL_ID", "OTHER_IO_GLOBAL_ID_LIST",
    "REFERENCE_POINT_NUM", "FUNCTION", "CLIENT_NUM", "OSTRING", "IGNORE",
};

const char* FieldTypeName(int type)
{
    if (type < 0 || type >= F_NUM_TYPES)
        return "UNKNOWN!!!";
    return gFieldTypeNames[type];
}

void PrintFieldTable(FILE* f, const SFieldDesc* table)
{
    if (!f || !table)
        return;
    // Only an entry with a null name stops the walk.
    for (const SFieldDesc* d = table; d->mpName; d++) {
        if (!d->mnCount)
            fprintf(f, "%15s  %10s\n", d->mpName, FieldTypeName(d->mnType));
        else
            fprintf(f, "%15s  %10s %i\n", d->mpName, FieldTypeName(d->mnType), d->mnCount);
    }
}
