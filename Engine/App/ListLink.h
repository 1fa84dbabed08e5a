#pragma once
// Link of a circular doubly linked list. A head whose two pointers are null
// is not set up yet; a set-up empty list points at itself.
#include "Engine/App/FieldDesc.h"

struct SListLink
{
    SListLink* mpPrev;
    SListLink* mpNext;

    bool mfIsSetUp() const { return mpPrev && mpNext; }
    bool mfIsEmpty() const { return mpNext == this; }
    void mfSetUp() { mpPrev = mpNext = this; }
    // Puts this link right after the head.
    void mfLinkFront(SListLink* head)
    {
        mpNext = head->mpNext;
        mpPrev = head;
        head->mpNext->mpPrev = this;
        head->mpNext = this;
    }
    // Puts this link right before the head (the end of the list).
    void mfLinkBack(SListLink* head)
    {
        mpPrev = head->mpPrev;
        mpNext = head;
        head->mpPrev->mpNext = this;
        head->mpPrev = this;
    }
    void mfUnlink()
    {
        if (!mfIsSetUp())
            return;
        mpPrev->mpNext = mpNext;
        mpNext->mpPrev = mpPrev;
        mfSetUp();
    }
};

// The object that holds a link.
#define LINK_OWNER(type, member, link) \
    reinterpret_cast<type*>(reinterpret_cast<char*>(link) - NORVA_OFFSETOF(type, member))
