#include "Engine/App/ClassInfo.h"
#include <cstring>

// Zero before any constructor runs: set up by the first record.
static SListLink gAllClasses;

static CClassInfo* AllOwner(SListLink* l) { return LINK_OWNER(CClassInfo, mAll, l); }
static CClassInfo* SiblingOwner(SListLink* l) { return LINK_OWNER(CClassInfo, mSibling, l); }

CClassInfo::CClassInfo(const char* name, CClassInfo* parent)
    : mpName(name), mpParent(parent ? parent : this)
{
    if (!gAllClasses.mfIsSetUp())
        gAllClasses.mfSetUp();
    mSibling.mfSetUp();
    mChildren.mfSetUp();

    // Children built before this record wait in the list of all records;
    // walking it newest first and appending keeps them newest first.
    for (SListLink* l = gAllClasses.mpNext; l != &gAllClasses; l = l->mpNext) {
        CClassInfo* c = AllOwner(l);
        if (c->mpParent == this && c != this && c->mSibling.mfIsEmpty())
            c->mSibling.mfLinkBack(&mChildren);
    }

    // Link under the parent now when it is built already.
    if (mpParent != this) {
        for (SListLink* l = gAllClasses.mpNext; l != &gAllClasses; l = l->mpNext) {
            if (AllOwner(l) == mpParent) {
                mSibling.mfLinkFront(&mpParent->mChildren);
                break;
            }
        }
    }
    mAll.mfLinkFront(&gAllClasses);
}

CClassInfo::~CClassInfo()
{
    mAll.mfUnlink();
    mSibling.mfUnlink();
    while (!mChildren.mfIsEmpty()) {
        CClassInfo* c = SiblingOwner(mChildren.mpNext);
        c->mSibling.mfUnlink();
        c->mpParent = nullptr;
    }
}

void CClassInfo::mfPrintTree(FILE* f, const char* prefix)
{
    if (!f)
        return;
    if (!prefix)
        prefix = "";
    fprintf(f, "%s_%s\n", prefix, mpName ? mpName : "");

    char sub[256];
    snprintf(sub, sizeof sub, "%s", prefix);
    size_t n = strlen(sub);
    if (n && sub[n - 1] == '!')
        sub[n - 1] = ' ';
    if (n + 2 < sizeof sub) {
        sub[n++] = ' ';
        sub[n++] = '|';
        sub[n] = 0;
    }
    for (SListLink* l = mChildren.mpNext; l != &mChildren; l = l->mpNext) {
        if (l->mpNext == &mChildren && n)
            sub[n - 1] = '!';
        SiblingOwner(l)->mfPrintTree(f, sub);
    }
}
