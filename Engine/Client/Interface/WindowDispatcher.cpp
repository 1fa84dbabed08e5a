// The window dispatcher and the menu cursor.
#include "Engine/Client/Interface/WindowDispatcher.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/Event.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>

// Keeps the open windows of the menus, draws them and hands them input. mEntries holds the
// windows, and mStack lists their entry numbers from bottom to top, so drawing walks it upwards
// and the search for the window under the pointer walks it downwards. Keys, characters and mouse
// releases go to the active window instead. Input handlers run between mfEnterInput and
// mfLeaveInput, and an owned window closed in between is deleted only when the outermost call
// ends. The language table and the drag offsets are static, so dispatchers share them.
unsigned char CWindowDispatcher::msLanguage[LANG_TABLE_SIZE];
int CWindowDispatcher::msDragX, CWindowDispatcher::msDragY;

// --- cursor ---

void* CMenuCursor::operator new(size_t size)
{
    void* block = gpMalloc->Malloc(size, "new CMessageReceiver");
    memset(block, 0, size);
    return block;
}

void CMenuCursor::operator delete(void* block)
{
    if (block)
        gpMalloc->Free(block);
}

CMenuCursor::CMenuCursor()
{
    mPictures[0].mfSet("Cursor", 73, 3, 12, 18, 1, 1, 1, 1);
    mShadows[0].mfSet("CursorShadow", 0, 0, 1, 1, 0, 0, 0, 0.6f);
    mnCount = 1;
    mnCurrent = 0;
}

void CMenuCursor::mfResolvePictures()
{
    // Only the first mnCount pictures have been set up, so the loop stops there and not at the end
    // of the arrays.
    for (int k = 0; k < mnCount; k++)
    {
        mPictures[k].mfResolve();
        mShadows[k].mfResolve();
    }
}

void CMenuCursor::mfDraw()
{
    const SWndPicture& p = mPictures[mnCurrent];
    // Drawn at the size of its source rectangle with the upper left corner on the pointer
    // position.
    p.mfDraw(mnX, mnY, p.mnWidth, p.mnHeight);
}

// --- dispatcher ---

CWindowDispatcher::CWindowDispatcher()
{
    for (auto& e : mEntries)
    {
        e.mpWindow = nullptr;
        // Entry numbers start at 0, so -1 stands for none here and in mnActive, mnHovered and
        // mnModal.
        e.mnOpenNumber = -1;
        e.mbOwned = 0;
    }
    memset(mStack, 0, sizeof mStack);
    memset(mszLanguageCode, 0, sizeof mszLanguageCode);
    mnOpenCount = 0;
    mnActive = -1;
    mbLanguageOn = 0;
    mnHovered = -1;
    mnModal = -1;
    mpCursor = nullptr;
    mnInputDepth = 0;
    mnPendingDelete = 0;
}

CWindowDispatcher::~CWindowDispatcher()
{
    for (auto& e : mEntries)
    {
        CWindow* w = e.mpWindow;
        if (!w)
            continue;
        // Both links are cut before the delete; otherwise ~CWindow would call mfForget on a
        // dispatcher that is being destroyed.
        e.mpWindow = nullptr;
        w->mpDispatcher = nullptr;
        delete w;
    }
    delete mpCursor;
}

void CWindowDispatcher::mfCreateCursor()
{
    delete mpCursor;
    mpCursor = new CMenuCursor();
    // Without a render driver this finds nothing, and the handles wait for a later
    // mfResolvePictures.
    mpCursor->mfResolvePictures();
}

void CWindowDispatcher::mfInitLanguage()
{
    mnHovered = mnModal = mnActive = -1;
    char path[256];
    if (gpSystem && gpSystem->mfMakePath("lang.dat", gszSystemPath, path, sizeof path) >= 0)
        if (FILE* f = NFileOpen(path, "rb"))
        {
            // A short file fills what it holds.
            unsigned char table[LANG_TABLE_SIZE];
            size_t n = fread(table, 1, sizeof table, f);
            // Copies just the bytes read, so the rest of the shared table keeps its former
            // contents. If the file cannot be opened, the whole table stays as it was.
            memcpy(msLanguage, table, n);
            fclose(f);
        }
    const char* lang = gpProfile ? gpProfile->mfGetString("Engine", "Language", "RUS") : "RUS";
    CopyBounded(mszLanguageCode, sizeof mszLanguageCode, lang ? lang : "RUS");
}

// The table starts at code 32, so code 65 looks up index 33. A zero entry means no translation and
// the code comes back unchanged, as it does outside 33 to 127 or with the language off.
int CWindowDispatcher::mfTranslateChar(int code)
{
    if (mbLanguageOn && code >= 33 && code <= 127 && msLanguage[code - 32])
        return msLanguage[code - 32];
    return code;
}

const char* CWindowDispatcher::mfLanguageName() { return mbLanguageOn ? mszLanguageCode : "EN"; }

// Gives null for -1, so mnActive and mnHovered can be looked up without a test.
CWindow* CWindowDispatcher::mfWindow(int entry) const
{
    return entry >= 0 && entry < WND_MAX_ENTRIES ? mEntries[entry].mpWindow : nullptr;
}

CWindow* CWindowDispatcher::mfActiveWindow() const { return mfWindow(mnActive); }

// Place 0 is the bottom and mnOpenCount - 1 the top; -1 means the entry is not in the stack.
int CWindowDispatcher::mfStackPlace(int entry) const
{
    for (int k = 0; k < mnOpenCount; k++)
        if (mStack[k] == entry)
            return k;
    return -1;
}

int CWindowDispatcher::mfOpen(CWindow* window, bool owned)
{
    // While a modal window is open nothing else can be opened, and the modal window itself cannot
    // be reopened either.
    if (!window || mnModal >= 0)
        return -1;
    if (window->mpDispatcher)
    {
        // Reopening keeps the window, owned or not.
        CWindowDispatcher* d = window->mpDispatcher;
        d->mfCloseEntry(window->mnIndex, false);
    }
    int entry = -1;
    // The search stops one short, so the last entry is never handed out.
    for (int k = 0; k < WND_MAX_ENTRIES - 1; k++)
        if (!mEntries[k].mpWindow)
        {
            entry = k;
            break;
        }
    if (entry < 0)
        return -1;
    for (int k = 0; k < WND_MAX_ENTRIES - 1; k++)
        if (mEntries[k].mpWindow == window)
        {
            mfActivate(k);
            return k;
        }
    // A window waiting to be deleted is taken back.
    for (int k = 0; k < mnPendingDelete; k++)
        if (mpPendingDelete[k] == window)
            mpPendingDelete[k] = mpPendingDelete[--mnPendingDelete];
    SWndEntry& e = mEntries[entry];
    e.mpWindow = window;
    // The count is taken before it grows, so the first window opened gets number 0.
    e.mnOpenNumber = mnOpenCount;
    e.mbOwned = owned;
    window->mnIndex = entry;
    window->mfResolvePictures();
    // The old window is deactivated while mnActive still names it; only then does the new one take
    // over and go on top of the stack.
    if (CWindow* old = mfActiveWindow())
        old->mfDeactivate();
    mnActive = entry;
    mStack[mnOpenCount++] = entry;
    window->mfActivate();
    // Must be set before mfPrepare: without a dispatcher, text measured by a prepare callback
    // would come out as 0.
    window->mpDispatcher = this;
    window->mfPrepare();
    return entry;
}

bool CWindowDispatcher::mfOpenModal(CWindow* window, bool owned)
{
    if (window && mnModal < 0)
    {
        int entry = mfOpen(window, owned);
        if (entry < 0)
            return false;
        // Set only after mfOpen, which refuses to open anything while mnModal is in use.
        mnModal = entry;
        return true;
    }
    // Reached with a null window or while another modal one is open. The open window stays but no
    // longer blocks the others, and the window passed in is not opened.
    mnModal = -1;
    return false;
}

void CWindowDispatcher::mfActivate(int entry)
{
    // A modal window blocks any change of the active window. Activating the active window again
    // does nothing, so its hover state is kept.
    if (mnModal >= 0 || !mfWindow(entry) || entry == mnActive)
        return;
    if (CWindow* old = mfActiveWindow())
        old->mfDeactivate();
    mnActive = entry;
    CWindow* w = mEntries[entry].mpWindow;
    if (!(w->mnStyle & WND_STYLE_BACKGROUND))
    {
        int place = mfStackPlace(entry);
        if (place >= 0)
        {
            // Closes the gap and puts the entry on top: with the stack 4, 7, 2, activating 7 gives
            // 4, 2, 7. A background window becomes active without this move.
            for (int k = place; k < mnOpenCount - 1; k++)
                mStack[k] = mStack[k + 1];
            mStack[mnOpenCount - 1] = entry;
        }
    }
    w->mfActivate();
}

bool CWindowDispatcher::mfClose(int entry)
{
    mfCloseEntry(entry, true);
    return true;
}

// Closing an empty entry does nothing and still returns true. With mayDelete false the window
// survives even if owned, which reopening and mfForget rely on.
bool CWindowDispatcher::mfCloseEntry(int entry, bool mayDelete)
{
    CWindow* w = mfWindow(entry);
    if (!w)
        return true;
    int place = mfStackPlace(entry);
    if (place >= 0)
    {
        bool top = place == mnOpenCount - 1;
        for (int k = place; k < mnOpenCount - 1; k++)
            mStack[k] = mStack[k + 1];
        if (top)
        {
            if (mnOpenCount > 1)
            {
                // The count has not been lowered yet, so the new top is at mnOpenCount - 2:
                // closing 2 in the stack 4, 7, 2 reads place 1 and activates 7.
                mnActive = mStack[mnOpenCount - 2];
                if (CWindow* below = mfWindow(mnActive))
                    below->mfActivate();
            }
            else
                mnActive = -1;
        }
    }
    else if (mnActive == entry)
        mnActive = -1;
    mnHovered = -1;
    mnOpenCount--;
    // Cleared before any delete below, so ~CWindow does not come back through mfForget.
    w->mpDispatcher = nullptr;
    SWndEntry& e = mEntries[entry];
    // Read before the entry is cleared, since the decision to delete comes after that.
    bool owned = e.mbOwned;
    e.mpWindow = nullptr;
    e.mnOpenNumber = -1;
    e.mbOwned = 0;
    if (mnModal == entry)
        mnModal = -1;
    if (owned && mayDelete)
    {
        // A window closed from inside its own input goes after the call.
        if (mnInputDepth > 0 && mnPendingDelete < WND_MAX_ENTRIES)
            mpPendingDelete[mnPendingDelete++] = w;
        else
            delete w;
    }
    return true;
}

void CWindowDispatcher::mfCloseThen(int entry, WndFunc then)
{
    CWindow* w = mfWindow(entry);
    // Raises the input depth so that an owned window closed on the next line waits in the pending
    // list and the callback still gets a live object. The callback sees it already closed, without
    // a dispatcher.
    mfEnterInput();
    mfCloseEntry(entry, true);
    if (w && then)
        then(w);
    mfLeaveInput();
}

void CWindowDispatcher::mfForget(CWindow* window)
{
    for (int k = 0; k < WND_MAX_ENTRIES; k++)
        if (mEntries[k].mpWindow == window)
        {
            // The window is already in its destructor, so it must not be deleted from here;
            // mfCloseEntry only takes it out of the stack and the table.
            mEntries[k].mbOwned = 0;
            mfCloseEntry(k, false);
        }
    for (int k = 0; k < mnPendingDelete; k++)
        if (mpPendingDelete[k] == window)
            mpPendingDelete[k] = mpPendingDelete[--mnPendingDelete];
}

void CWindowDispatcher::mfLeaveInput()
{
    // Nested calls only count down. A close made inside an input handler therefore leaves the
    // window alive until that handler has returned.
    if (--mnInputDepth > 0)
        return;
    // The count drops before each delete and is read again on each pass, so a destructor that
    // changes the list does not upset the loop.
    while (mnPendingDelete > 0)
        delete mpPendingDelete[--mnPendingDelete];
}

void CWindowDispatcher::mfDraw()
{
    if (!gpRender)
        return;
    gpRender->mfClearRenderList();
    // Goes from the bottom of the stack to the top, with the cursor after the windows.
    for (int k = 0; k < mnOpenCount; k++)
        if (CWindow* w = mfWindow(mStack[k]))
            w->mfDraw();
    if (mpCursor)
        mpCursor->mfDraw();
    gpRender->mfDrawRenderList(0);
}

void CWindowDispatcher::mfResolvePictures()
{
    for (auto& e : mEntries)
        if (e.mpWindow)
            e.mpWindow->mfResolvePictures();
    if (mpCursor)
        mpCursor->mfResolvePictures();
}

void CWindowDispatcher::mfMouseMove(int x, int y)
{
    mfEnterInput();
    if (mpCursor)
    {
        mpCursor->mnX = x;
        mpCursor->mnY = y;
    }
    CWindow* active = mfActiveWindow();
    // A window being moved takes the whole event, so no hover changes happen during the drag.
    // Resizing, in contrast, goes on to the hover handling below.
    if (active && active->mbMoving)
    {
        active->mfSetPos(x + msDragX, y + msDragY);
        mfLeaveInput();
        return;
    }
    if (active && active->mbResizing)
        active->mfSetSize(x + msDragX, y + msDragY);
    if (CWindow* h = mfWindow(mnHovered))
        if (!h->mfHitTest(x, y))
        {
            h->mfMouseLeave();
            mnHovered = -1;
        }
    for (int k = mnOpenCount - 1; k >= 0; k--)
    {
        int entry = mStack[k];
        CWindow* w = mfWindow(entry);
        if (!w || !w->mfHitTest(x, y))
            continue;
        if (mnHovered != entry)
        {
            w->mfMouseEnter();
            mnHovered = entry;
        }
        w->mfMouseMove(x - w->mnX, y - w->mnY);
        // Only the topmost window under the pointer gets the move; windows it covers do not.
        break;
    }
    mfLeaveInput();
}

void CWindowDispatcher::mfMouseDown(int x, int y, int button)
{
    mfEnterInput();
    if (mpCursor)
    {
        mpCursor->mnX = x;
        mpCursor->mnY = y;
    }
    for (int k = mnOpenCount - 1; k >= 0; k--)
    {
        int entry = mStack[k];
        CWindow* w = mfWindow(entry);
        // With a modal window open the others are passed over, even where they lie on top, and a
        // press outside the modal one reaches nobody.
        if (!w || !w->mfHitTest(x, y) || (mnModal >= 0 && entry != mnModal))
            continue;
        if (entry != mnActive)
        {
            // A window hovers its children only while active: the press
            // that activates it first shows them the pointer, so a still
            // pointer's click on a control of a window behind lands.
            mfActivate(entry);
            w->mfMouseMove(x - w->mnX, y - w->mnY);
        }
        CWindow* active = mfActiveWindow();
        int style = active ? active->mnStyle : 0;
        bool inDrag = (w->mnStyle & WND_STYLE_DRAGRECTS) &&
                      (CWindow::mfInRect(w->mDragRectA, x, y) || CWindow::mfInRect(w->mDragRectB, x, y));
        if (inDrag && (style & WND_STYLE_MOVE))
        {
            w->mbMoving = 1;
            // Keeps the distance from pointer to window corner: a window at 100 pressed at 130
            // stores -30, so a pointer at 150 moves it to 120.
            msDragX = w->mnX - x;
            msDragY = w->mnY - y;
        }
        else if ((w->mnStyle & WND_STYLE_RESIZE) && CWindow::mfInRect(w->mGripRect, x, y) &&
                 (style & WND_STYLE_RESIZE))
        {
            w->mbResizing = 1;
            // The same idea for the size: width 200 pressed at 295 stores -95, so a pointer at 315
            // asks for a width of 220.
            msDragX = w->mnWidth - x;
            msDragY = w->mnHeight - y;
        }
        else
            w->mfMouseDown(x - w->mnX, y - w->mnY, button);
        // One window takes the press. The loop must also end here because activating may have
        // reordered mStack.
        break;
    }
    mfLeaveInput();
}

void CWindowDispatcher::mfMouseUp(int x, int y, int button)
{
    mfEnterInput();
    if (mpCursor)
    {
        mpCursor->mnX = x;
        mpCursor->mnY = y;
    }
    if (CWindow* w = mfActiveWindow())
    {
        // Cleared before the hit test, so a move or resize ends even when the button is released
        // outside the window.
        w->mbMoving = 0;
        w->mbResizing = 0;
        if (w->mfHitTest(x, y))
            w->mfMouseUp(x - w->mnX, y - w->mnY, button);
    }
    mfLeaveInput();
}

void CWindowDispatcher::mfChar(int code)
{
    mfEnterInput();
    if (CWindow* w = mfActiveWindow())
        w->mfChar(code);
    mfLeaveInput();
}

void CWindowDispatcher::mfKey(int code, int modifiers)
{
    // Either key may come second, but modifiers must hold exactly the other one. This returns
    // before mfEnterInput, so no mfLeaveInput is owed.
    if ((code == K_SHIFT && modifiers == MOD_CTRL) || (code == K_CTRL && modifiers == MOD_SHIFT))
    {
        mfToggleLanguage();
        return;
    }
    mfEnterInput();
    // The modifiers stop here; the window gets 0 in their place.
    if (CWindow* w = mfActiveWindow())
        w->mfKey(code, 0);
    mfLeaveInput();
}

// Takes x and y relative to the window. When clipping, the first two values of clipRect are
// overwritten with the screen position, so the caller supplies only width and height. The text
// goes through "%s", so a percent sign in it is printed as it stands.
void CWindowDispatcher::mfPrint(int entry, int x, int y, SRGBA* color, const char* text, int* clipRect, int font,
                                bool noClip, float scaleX, float scaleY)
{
    CWindow* w = mfWindow(entry);
    if (!w || !gpRender)
        return;
    x += w->mnX;
    y += w->mnY;
    gpRender->mfSetFont(font);
    if (noClip || !clipRect)
        mfPrintfAt((float)x, (float)y, color, scaleX, scaleY, "%s", text);
    else
    {
        clipRect[0] = x;
        clipRect[1] = y;
        mfPrintfAt((float)x, (float)y, color, clipRect, scaleX, scaleY, "%s", text);
    }
}

void CWindowDispatcher::mfDrawPicture(int entry, int x, int y, const SWndPicture* picture)
{
    CWindow* w = mfWindow(entry);
    if (!w || !picture)
        return;
    picture->mfDraw(w->mnX + x, w->mnY + y, picture->mnWidth, picture->mnHeight);
}

// Unlike mfDrawPicture, which uses the picture's own size, this takes the target size from rect;
// only the corner is shifted by the window's position.
void CWindowDispatcher::mfDrawPictureIn(int entry, const int* rect, const SWndPicture* picture)
{
    CWindow* w = mfWindow(entry);
    if (!w || !picture)
        return;
    picture->mfDraw(w->mnX + rect[0], w->mnY + rect[1], rect[2], rect[3]);
}
