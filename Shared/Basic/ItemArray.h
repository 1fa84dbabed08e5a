#pragma once
// Growable array of item pointers. Grows and shrinks in whole steps; a
// derived list decides how an item is released.

class CItemArray
{
public:
    CItemArray(int capacity, int step);
    virtual ~CItemArray();
    // Releases one item when it is removed or the list is cleared.
    virtual void mfReleaseItem(void* item);

    void  mfClear();
    void  mfSetCount(int count);
    int   mfRemoveAt(int index);
    int   mfGetCount() const { return mnCount; }
    // An index at or above the count raises the count first.
    void*& operator[](int index);

    int    mnCount;
    int    mnMax;
    int    mnStep;
    void** mppItems;

private:
    void mfResize(int capacity);
};
