// Receivers, controls and windows of the menus.
#include "Engine/Client/Interface/Window.h"
#include "Engine/Client/Interface/WindowDispatcher.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include "System/Win32/Win32SystemDriver.h"
#include <cmath>
#include <cstring>

// Implements the receivers, controls and windows of the menus. A window keeps its children in a
// slot table: mouse input arrives relative to the window and is shifted by the client offset, then
// by the child's position, while typed characters go to the focused child. Hover and focus are
// slot indices with -1 for none, so code that empties a slot must reset them too. A control's
// mpOwner points back to its window and is cleared when the control leaves the table. Drawing for
// a child, measuring text and closing go through the dispatcher, which a window has only while it
// is open.
double (*gpfnWndClock)() = ClockSeconds;

// Null text counts as an empty string. One byte is kept for the terminator: with size 4, "Cursor"
// is stored as "Cur". Size 0 writes nothing, which also keeps size - 1 from wrapping round.
void CopyBounded(char* out, size_t size, const char* text)
{
    if (!size)
        return;
    if (!text)
        text = "";
    size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    out[n] = 0;
}

// --- pictures ---

void SWndPicture::mfSetName(const char* name) { CopyBounded(mszName, sizeof mszName, name); }

// Leaves mnHandle alone, so a new name affects drawing only after mfResolve has run.
void SWndPicture::mfSet(const char* name, int left, int top, int width, int height, float r, float g, float b,
                        float a)
{
    mnLeft = left;
    mnTop = top;
    mnWidth = width;
    mnHeight = height;
    mfSetName(name);
    mColor = { r, g, b, a };
}

// A picture without a name (one not set up yet) stands for nothing: it is
// not looked up, so that no texture of an empty name is made.
void SWndPicture::mfResolve()
{
    if (!gpRender || !mszName[0])
        return;
    // A failed lookup keeps the handle of an earlier one instead of clearing it.
    SEffector* ef = gpRender->mfEfForName(mszName, -1, 6, 0);
    if (ef)
        mnHandle = ef->mnIndex;
}

void SWndPicture::mfDraw(int x, int y, int w, int h) const
{
    if (!gpRender)
        return;
    SScreenRect dst = { x, y, w, h };
    SScreenRect src = { mnLeft, mnTop, mnWidth, mnHeight };
    gpRender->mfDrawPartialEfForNum(mnHandle, &dst, &src, &mColor);
}

// --- receivers ---

void* CMessageReceiver::operator new(size_t size)
{
    void* block = gpMalloc->Malloc(size, "new CMessageReceiver");
    // The constructors of receivers and windows set only fields that start as something other than
    // zero. Callbacks, child slots and the owner and dispatcher pointers count on this fill to
    // start as null.
    memset(block, 0, size);
    return block;
}

void CMessageReceiver::operator delete(void* block)
{
    if (block)
        gpMalloc->Free(block);
}

CMessageReceiver::CMessageReceiver() { mbVisible = 1; }
CMessageReceiver::~CMessageReceiver() {}

void CMessageReceiver::mfDraw()
{
    if (mpfnOnDraw)
        mpfnOnDraw(this);
}

void CMessageReceiver::mfMouseMove(int, int) {}

void CMessageReceiver::mfMouseDown(int, int, int)
{
    if (mpfnOnMouseDown)
        mpfnOnMouseDown(this);
}

void CMessageReceiver::mfMouseUp(int, int, int) {}
void CMessageReceiver::mfMouseEnter() {}
void CMessageReceiver::mfMouseLeave() {}
void CMessageReceiver::mfChar(int) {}

void CMessageReceiver::mfKey(int code, int)
{
    if (mpfnOnKey)
        mpfnOnKey(code);
}

void CMessageReceiver::mfSetPos(int x, int y)
{
    mnX = x;
    mnY = y;
}

void CMessageReceiver::mfSetSize(int w, int h)
{
    mnWidth = w;
    mnHeight = h;
}

void CMessageReceiver::mfShow() { mbVisible = 1; }
void CMessageReceiver::mfHide() { mbVisible = 0; }

// With mnX 10 and mnWidth 5, px from 10 to 15 hits, so two controls that touch both answer on the
// shared edge.
bool CMessageReceiver::mfHitTest(int px, int py)
{
    return mnX <= px && px <= mnX + mnWidth && mnY <= py && py <= mnY + mnHeight;
}

void CMessageReceiver::mfPrepare()
{
    if (mpfnOnPrepare)
        mpfnOnPrepare(this);
}

void CMessageReceiver::mfDetach() {}
void CMessageReceiver::mfResolvePictures() {}
bool CMessageReceiver::mfCanFocus() { return false; }
void CMessageReceiver::mfSetFocus(bool focus) { mbFocused = focus; }

// --- controls ---

CControl::~CControl()
{
    // A window that destroys the control itself clears mpOwner first, so this serves a control
    // deleted directly and keeps a dangling pointer out of the table. The slot is compared with
    // this object in case mnIndex is out of date.
    if (mpOwner && mpOwner->mfChild(mnIndex) == this)
        mpOwner->mfRemoveChild(mnIndex);
}

void CControl::mfPulse()
{
    float now = (float)gpfnWndClock();
    // With mPulseStart 0 and the clock at 100, t is 100 and the wave restarts at 0. From there
    // 1.57 seconds give about 1 and 3.14 nearly 0. After a long gap between calls the wave starts
    // over rather than resuming midway.
    float t = now - mPulseStart;
    if (t > 3.14f)
    {
        mPulseStart = now;
        t = 0;
    }
    mPulse = sinf(t);
}

// Detaching clears mpOwner, so a second call does nothing. The control itself is not deleted.
void CControl::mfRemoveFromOwner()
{
    if (mpOwner)
        mpOwner->mfRemoveChild(mnIndex);
}

// --- windows ---

CWindow::CWindow()
{
    mnStyle = WND_STYLE_DRAGRECTS | WND_STYLE_DEFAULT | WND_STYLE_MOVE;
    // Zero would name the first slot, so the zero fill is not enough for these two.
    mnHoveredChild = -1;
    mnFocusedChild = -1;
    mPictureA.mfSet("Window", 0, 0, 64, 64, 1, 1, 1, 1);
    mPictureB.mfSet("Window", 0, 0, 64, 64, 0.5f, 0.5f, 0.5f, 0.5f);
    mnMinWidth = 200;
    mnMinHeight = 100;
}

CWindow::~CWindow()
{
    for (int k = 0; k < mnChildEnd; k++)
    {
        CMessageReceiver* c = mpChildren[k];
        if (!c)
            continue;
        // Slot and mpOwner are cleared before the delete, so that ~CControl does not call back
        // into mfRemoveChild while the window is being torn down.
        mpChildren[k] = nullptr;
        if (CControl* control = dynamic_cast<CControl*>(c))
            control->mpOwner = nullptr;
        delete c;
    }
    mnChildCount = 0;
    mnChildEnd = 0;
    // The callback gets a window whose children are gone but which, if open, still has its
    // dispatcher entry; mfForget drops that afterwards.
    if (mpfnOnDestroy)
        mpfnOnDestroy(this);
    if (mpDispatcher)
        mpDispatcher->mfForget(this);
}

// Turns -1 and other indices out of range into null, so mnHoveredChild and mnFocusedChild can be
// passed in untested.
CMessageReceiver* CWindow::mfChild(int index) const
{
    return index >= 0 && index < mnChildEnd ? mpChildren[index] : nullptr;
}

bool CWindow::mfInRect(const int* r, int px, int py)
{
    return r[0] <= px && px <= r[0] + r[2] && r[1] <= py && py <= r[1] + r[3];
}

void CWindow::mfDraw()
{
    if (!mbVisible)
        return;
    // Slot order is draw order. A child's mbVisible is not tested here, so a control that can be
    // hidden has to check it in its own mfDraw.
    for (int k = 0; k < mnChildEnd; k++)
        if (mpChildren[k])
            mpChildren[k]->mfDraw();
}

void CWindow::mfMouseMove(int x, int y)
{
    if (!mbActive)
        return;
    // With a client offset of 8 and a child at mnX 20, a window-relative x of 35 becomes 27 here
    // and reaches the child as 7.
    int cx = x - mClientRect[0], cy = y - mClientRect[1];
    if (CMessageReceiver* h = mfChild(mnHoveredChild))
    {
        if (h->mbVisible && h->mfHitTest(cx, cy))
            h->mfMouseMove(cx - h->mnX, cy - h->mnY);
        else
        {
            if (h->mbVisible)
                h->mfMouseLeave();
            mnHoveredChild = -1;
        }
    }
    // Enter is sent on every move over a child, not just the first, so handlers must bear repeats.
    // Where children overlap, the highest slot ends up as the hovered one.
    for (int k = 0; k < mnChildEnd; k++)
    {
        CMessageReceiver* c = mpChildren[k];
        if (c && c->mbVisible && c->mfHitTest(cx, cy))
        {
            c->mfMouseEnter();
            mnHoveredChild = k;
        }
    }
}

// The old child loses its mark before the new one gains it, so two are not marked at once.
void CWindow::mfMoveFocus(int to)
{
    if (CMessageReceiver* old = mfChild(mnFocusedChild))
        old->mfSetFocus(false);
    mnFocusedChild = to;
    if (CMessageReceiver* c = mfChild(to))
        c->mfSetFocus(true);
}

void CWindow::mfMouseDown(int x, int y, int button)
{
    int cx = x - mClientRect[0], cy = y - mClientRect[1];
    // There is no early exit: overlapping children under the point each get the press, and the
    // last focusable one ends with the focus. mfMouseUp differs and stops at the first child hit.
    for (int k = 0; k < mnChildEnd; k++)
    {
        CMessageReceiver* c = mpChildren[k];
        if (!c || !c->mbVisible || !c->mfHitTest(cx, cy))
            continue;
        c->mfMouseDown(cx - c->mnX, cy - c->mnY, button);
        // The press may have removed the child.
        if (mpChildren[k] == c && c->mfCanFocus() && mnFocusedChild != k)
            mfMoveFocus(k);
    }
}

void CWindow::mfMouseUp(int x, int y, int button)
{
    int cx = x - mClientRect[0], cy = y - mClientRect[1];
    for (int k = 0; k < mnChildEnd; k++)
    {
        CMessageReceiver* c = mpChildren[k];
        if (c && c->mbVisible && c->mfHitTest(cx, cy))
        {
            c->mfMouseUp(cx - c->mnX, cy - c->mnY, button);
            return;
        }
    }
}

void CWindow::mfMouseEnter() { mbMoving = 0; }

void CWindow::mfMouseLeave()
{
    if (CMessageReceiver* h = mfChild(mnHoveredChild))
        h->mfMouseLeave();
    mbMoving = 0;
}

void CWindow::mfChar(int code)
{
    if (CMessageReceiver* f = mfChild(mnFocusedChild))
        f->mfChar(code);
}

void CWindow::mfKey(int code, int)
{
    // A focused child with mbKeepsKeys set gets codes 9 and 27 itself, and the window then neither
    // moves the focus nor closes on them.
    CMessageReceiver* focused = mfChild(mnFocusedChild);
    bool keeps = focused && focused->mbKeepsKeys;
    if (code == 9 && !keeps)
    {
        int n = mnChildEnd;
        // With 4 slots and the focus on slot 3, k starts at 4, wraps to 0 and goes on to 1 and 2,
        // so three tries cover the other slots without coming back to the focused one.
        int k = focused ? mnFocusedChild + 1 : 0;
        for (int tries = 0; tries < n - 1; tries++, k++)
        {
            if (k >= n)
                k = 0;
            CMessageReceiver* c = mpChildren[k];
            if (c && c->mfCanFocus())
            {
                if (k != mnFocusedChild)
                    mfMoveFocus(k);
                break;
            }
        }
        return;
    }
    if (code == 27 && !keeps && mbAutoClose)
        mfClose();
    // Looked up again because the close callback may have removed the child. During dispatcher
    // input an owned window closed above still exists here, as its deletion waits for the
    // outermost mfLeaveInput.
    if (CMessageReceiver* f = mfChild(mnFocusedChild))
        f->mfKey(code, 0);
}

void CWindow::mfSetPos(int x, int y)
{
    mnX = x;
    mnY = y;
    // The grip is a 10 by 10 square in the lower right corner, in the same coordinates as mnX: x
    // 100 and width 200 put its left edge at 290. It depends on position and size, so mfSetSize
    // works it out as well.
    mGripRect[0] = x + mnWidth - 10;
    mGripRect[1] = y + mnHeight - 10;
    mGripRect[2] = mGripRect[3] = 10;
}

void CWindow::mfSetSize(int w, int h)
{
    if (w < mnMinWidth)
        w = mnMinWidth;
    if (h < mnMinHeight)
        h = mnMinHeight;
    // The source rectangles of both pictures follow the window's size after the minimum is
    // applied: a width of 150 against a minimum of 200 gives 200 here too.
    mPictureA.mnWidth = mPictureB.mnWidth = w;
    mPictureA.mnHeight = mPictureB.mnHeight = h;
    mGripRect[0] = mnX + w - 10;
    mGripRect[1] = mnY + h - 10;
    mGripRect[2] = mGripRect[3] = 10;
    mnWidth = w;
    mnHeight = h;
    // Called last, so the callback already sees the new size and grip.
    if (mpfnOnResize)
        mpfnOnResize(this);
}

// Drag rectangles may reach outside the window's own rectangle and still count as part of it.
bool CWindow::mfHitTest(int px, int py)
{
    if (CMessageReceiver::mfHitTest(px, py))
        return true;
    return (mnStyle & WND_STYLE_DRAGRECTS) && (mfInRect(mDragRectA, px, py) || mfInRect(mDragRectB, px, py));
}

void CWindow::mfPrepare()
{
    mbMoving = 0;
    mbResizing = 0;
    for (int k = 0; k < mnChildEnd; k++)
        if (mpChildren[k])
            mpChildren[k]->mfPrepare();
    // The window's own callback runs after the children have been prepared.
    CMessageReceiver::mfPrepare();
}

void CWindow::mfResolvePictures()
{
    for (int k = 0; k < mnChildEnd; k++)
        if (mpChildren[k])
            mpChildren[k]->mfResolvePictures();
}

void CWindow::mfDrawCaption() {}

void CWindow::mfDeactivate()
{
    mbActive = 0;
    if (CMessageReceiver* h = mfChild(mnHoveredChild))
        h->mfMouseLeave();
}

void CWindow::mfActivate()
{
    mbActive = 1;
    // Forgets the child that mfDeactivate left recorded, so hovering begins afresh with the next
    // move.
    mnHoveredChild = -1;
}

bool CWindow::mfIsActive() { return mbActive != 0; }

void CWindow::mfSetClientOffset(const int* rect) { memcpy(mClientRect, rect, sizeof mClientRect); }

void CWindow::mfNotify(int code)
{
    if (code != WND_NOTIFY_CLOSE)
        return;
    // Here the callback runs while the window is still open, whereas mfClose takes the window out
    // of the dispatcher first.
    if (mpfnOnClose)
        mpfnOnClose(this);
    if (mpDispatcher)
        mpDispatcher->mfClose(mnIndex);
}

void CWindow::mfSetStyle(int style) { mnStyle = style; }

// Adding a child twice returns its present slot and changes nothing. A full table gives -1 and the
// child stays with the caller. The child must not be null.
int CWindow::mfAddChild(CMessageReceiver* child)
{
    for (int k = 0; k < mnChildEnd; k++)
        if (mpChildren[k] == child)
            return k;
    int slot = -1;
    for (int k = 0; k < WND_MAX_CHILDREN - 1; k++)
        if (!mpChildren[k])
        {
            slot = k;
            break;
        }
    if (slot < 0)
        return -1;
    mpChildren[slot] = child;
    mnChildCount++;
    if (slot >= mnChildEnd)
        mnChildEnd = slot + 1;
    child->mnIndex = slot;
    if (CControl* control = dynamic_cast<CControl*>(child))
        control->mpOwner = this;
    // Comes after mpOwner is set, so the child can reach its window while preparing. It is
    // prepared again whenever the window is opened.
    child->mfPrepare();
    // The focus starts again at the first focusable child; the old one
    // loses its mark.
    if (CMessageReceiver* old = mfChild(mnFocusedChild))
        old->mfSetFocus(false);
    mnFocusedChild = -1;
    mfKey(9, 0);
    return slot;
}

// The slot must hold a child; both callers check that through mfChild. Table, indices and owner
// are settled before the delete or mfDetach, so code run by either sees a window without the
// child.
void CWindow::mfDetachSlot(int index, bool destroy)
{
    CMessageReceiver* c = mpChildren[index];
    mpChildren[index] = nullptr;
    mnChildCount--;
    // Steps back over holes as well: with slots 0, 1 and 4 in use, removing 4 takes mnChildEnd
    // from 5 to 2.
    while (mnChildEnd > 0 && !mpChildren[mnChildEnd - 1])
        mnChildEnd--;
    if (mnHoveredChild == index)
        mnHoveredChild = -1;
    if (mnFocusedChild == index)
        mnFocusedChild = -1;
    CControl* control = dynamic_cast<CControl*>(c);
    if (control)
        control->mpOwner = nullptr;
    if (destroy)
        delete c;
    else
        c->mfDetach();
}

bool CWindow::mfRemoveChild(int index)
{
    if (mfChild(index))
        mfDetachSlot(index, false);
    return true;
}

bool CWindow::mfDeleteChild(int index)
{
    if (mfChild(index))
        mfDetachSlot(index, true);
    return true;
}

// Outside of input handling this may delete an owned window before it returns, so a caller must
// not touch the window afterwards.
void CWindow::mfClose()
{
    // An owned window outlives its close callback.
    if (mpDispatcher)
        mpDispatcher->mfCloseThen(mnIndex, mpfnOnClose);
    else if (mpfnOnClose)
        mpfnOnClose(this);
}

void CWindow::mfSetName(const char* text) { CopyBounded(mszName, sizeof mszName, text); }
void CWindow::mfSetCaption(const char* text) { CopyBounded(mszCaption, sizeof mszCaption, text); }

// The arguments cross over: the first goes to mPictureB and the second to mPictureA. A null one
// keeps the present picture, which is still resolved again.
void CWindow::mfSetPictures(const SWndPicture* first, const SWndPicture* second)
{
    if (first)
        mPictureB = *first;
    if (second)
        mPictureA = *second;
    mPictureB.mfResolve();
    mPictureA.mfResolve();
}

void CWindow::mfPrintChild(CMessageReceiver* child, int x, int y, SRGBA* color, const char* text, int font,
                           bool noClip, float scaleX, float scaleY)
{
    if (!mpDispatcher || !child)
        return;
    // The two zeros are placeholders; when clipping, the dispatcher's mfPrint writes the screen
    // position over them.
    int clip[4] = { 0, 0, child->mnWidth, child->mnHeight };
    mpDispatcher->mfPrint(mnIndex, child->mnX + mClientRect[0] + x, child->mnY + mClientRect[1] + y, color, text,
                          clip, font, noClip, scaleX, scaleY);
}

void CWindow::mfDrawChildPicture(CMessageReceiver* child, int x, int y, const SWndPicture* picture)
{
    if (!mpDispatcher || !child)
        return;
    mpDispatcher->mfDrawPicture(mnIndex, child->mnX + mClientRect[0] + x, child->mnY + mClientRect[1] + y,
                                picture);
}

void CWindow::mfDrawChildPictureIn(CMessageReceiver* child, const int* rect, const SWndPicture* picture)
{
    if (!mpDispatcher || !child)
        return;
    int r[4] = { child->mnX + mClientRect[0] + rect[0], child->mnY + mClientRect[1] + rect[1], rect[2], rect[3] };
    mpDispatcher->mfDrawPictureIn(mnIndex, r, picture);
}

int CWindow::mfTextWidth(const char* text) { return mpDispatcher ? CWindowDispatcher::mfTextWidth(text) : 0; }
int CWindow::mfCharHeight(const char* text) { return mpDispatcher ? CWindowDispatcher::mfCharHeight(text) : 0; }
// Without a dispatcher the result is 0, not the code passed in.
int CWindow::mfTranslateChar(int code) { return mpDispatcher ? mpDispatcher->mfTranslateChar(code) : 0; }
