#pragma once
// Field descriptors: how an object's fields are read from and written to
// entity text and save games.
#include <cstddef>
#include <cstdio>

// Byte offset of a member, also in classes with virtual functions (no
// virtual bases), whose offsets GCC computes but warns about.
#define NORVA_OFFSETOF(type, member)                                        \
    ([]() constexpr -> int {                                                \
        _Pragma("GCC diagnostic push")                                      \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")            \
        return (int)offsetof(type, member);                                 \
        _Pragma("GCC diagnostic pop")                                       \
    }())

// Type codes.
enum EFieldType
{
    F_INT = 0,
    F_BYTE,
    F_FLOAT,
    F_LSTRING,
    F_GSTRING,
    F_VECTOR,
    F_BVECTOR,
    F_BFLOAT,
    F_ANGLEHACK,
    F_EDICT,
    F_ITEM,
    F_CLIENT,
    F_INT_LIST,
    F_FLOAT_LIST,
    F_LSTRING_LIST,
    F_VECTOR_LIST,
    F_UCHAR_LIST,
    F_SHORT_LIST,
    F_SHORT_INT,
    F_CHAR,
    F_UCHAR,
    F_VAR_IN_TARRAY0,
    F_VAR_IN_TARRAY1,
    F_VAR_IN_TARRAY2,
    F_VAR_IN_TARRAY3,
    F_VAR_IN_TARRAY4,
    F_VAR_IN_TARRAY5,
    F_VAR_IN_TARRAY6,
    F_VAR_IN_TARRAY7,
    F_VAR_IN_TARRAY8,
    F_VAR_IN_TARRAY9,
    F_VAR_IN_TARRAY10,
    F_STRING_IND,
    F_STRING_IND_LIST,
    F_OTHER_GLOBAL_ID,
    F_OTHER_IO_GLOBAL_ID,
    F_OTHER_IO_GLOBAL_ID_LIST,
    F_REFERENCE_POINT_NUM,
    F_FUNCTION,
    F_CLIENT_NUM,
    F_OSTRING,
    F_IGNORE,
    F_NUM_TYPES
};

// Block numbers: where a field lies.
enum
{
    FB_OBJECT = 0,       // the object itself
    FB_PLAYERSTATE = 2,  // the server object's player state
    FB_EXTRA = 3         // a block given by the caller
};

struct SFieldDesc
{
    const char* mpName;  // null ends a table
    int         mnOffset;
    int         mnType;
    int         mnBlock;
    int         mnCount;  // elements of a list; buffer size of an OSTRING
};

const char* FieldTypeName(int type);
void        PrintFieldTable(FILE* f, const SFieldDesc* table);
