#pragma once
// Type record of a class: one static record per class, linked into the list
// of all records and under its parent's record, so the classes form a tree.
#include <cstdio>
#include "Engine/App/ListLink.h"

class CClassInfo
{
public:
    const char* mpName;
    CClassInfo* mpParent;   // the root's record is its own parent
    SListLink   mAll;       // in the list of all records
    SListLink   mSibling;   // in the parent's list of children
    SListLink   mChildren;  // head of the own children, newest first

    // Safe in any order of static construction: a record whose parent is
    // not built yet is taken in by the parent when it is.
    CClassInfo(const char* name, CClassInfo* parent);
    virtual ~CClassInfo();

    void mfPrintTree(FILE* f, const char* prefix);
};
