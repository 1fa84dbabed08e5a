#pragma once
// The menus' window toolkit: receivers (every element of a menu), the common
// part of a control, pictures cut out of effectors, and windows that own
// controls, route input to them and keep a hovered and a focused one.
#include <cstddef>
#include <cstdint>
#include "RenderDll/Common/RGBA.h"

class CWindow;
class CWindowDispatcher;
class CMessageReceiver;

// A part of an effector drawn as a 2D quad: source rectangle, name, the
// handle the name resolved to (the effector's index), colour.
struct SWndPicture
{
    int   mnLeft, mnTop, mnWidth, mnHeight;
    char  mszName[52];
    int   mnHandle;
    SRGBA mColor;

    void mfSet(const char* name, int left, int top, int width, int height, float r, float g, float b,
               float a);
    void mfSetName(const char* name);
    // Asks the render driver for the effector of the name; nothing without one.
    void mfResolve();
    // Into a screen rectangle.
    void mfDraw(int x, int y, int w, int h) const;
};

typedef void (*WndFunc)(CMessageReceiver* self);
typedef void (*WndKeyFunc)(int code);

enum
{
    WND_MAX_CHILDREN = 300,     // the last slot is never used
    WND_STYLE_DRAGRECTS = 1,
    WND_STYLE_DEFAULT = 2,
    WND_STYLE_MOVE = 4,
    WND_STYLE_BACKGROUND = 8,   // keeps its place in the stacking order
    WND_STYLE_RESIZE = 0x10,
    WND_NOTIFY_CLOSE = 3,
};

// The clock of pulses and the logo, in seconds; tests put their own in.
extern double (*gpfnWndClock)();

class CMessageReceiver
{
public:
    int     mnX, mnY;
    int     mnWidth, mnHeight;
    int     mnIndex;
    uint8_t mbFocused;
    uint8_t mbVisible;
    uint8_t mbKeepsKeys;
    WndFunc    mpfnOnDraw;
    WndFunc    mpfnOnMouseDown;
    WndKeyFunc mpfnOnKey;
    WndFunc    mpfnOnPrepare;

    // Interface objects come zero-filled from the allocator.
    static void* operator new(size_t size);
    static void  operator delete(void* block);

    CMessageReceiver();
    CMessageReceiver(const CMessageReceiver&) = delete;
    CMessageReceiver& operator=(const CMessageReceiver&) = delete;

    virtual ~CMessageReceiver();
    virtual void mfDraw();
    virtual void mfMouseMove(int x, int y);
    virtual void mfMouseDown(int x, int y, int button);
    virtual void mfMouseUp(int x, int y, int button);
    virtual void mfMouseEnter();
    virtual void mfMouseLeave();
    virtual void mfChar(int code);
    virtual void mfKey(int code, int param);
    virtual void mfSetPos(int x, int y);
    virtual void mfSetSize(int w, int h);
    virtual void mfShow();
    virtual void mfHide();
    // The point in the owner's coordinates; both far edges count.
    virtual bool mfHitTest(int px, int py);
    virtual void mfPrepare();
    virtual void mfDetach();
    virtual void mfResolvePictures();
    virtual bool mfCanFocus();
    virtual void mfSetFocus(bool focus);
};

// The part every control starts with.
class CControl : public CMessageReceiver
{
public:
    float    mPulse;
    float    mPulseStart;
    CWindow* mpOwner;

    ~CControl() override;
    // Highlight 0..1, rising and falling once every 3.14 seconds.
    void mfPulse();
    // Leaves the owner's child table.
    void mfRemoveFromOwner();
};

class CWindow : public CMessageReceiver
{
public:
    uint8_t mbActive;
    uint8_t mbMoving;
    uint8_t mbResizing;
    int     mnStyle;
    int     mDragRectA[4], mDragRectB[4];
    int     mClientRect[4];     // dx, dy, w, h
    int     mGripRect[4];
    CMessageReceiver* mpChildren[WND_MAX_CHILDREN];
    int     mnChildCount;
    CWindowDispatcher* mpDispatcher;
    int     mnHoveredChild;
    int     mnFocusedChild;
    char    mszName[256];
    SWndPicture mPictureA, mPictureB;
    char    mszCaption[256];
    int     mnMinWidth, mnMinHeight;
    uint8_t mbAutoClose;
    WndFunc mpfnOnClose;
    WndFunc mpfnOnDestroy;
    WndFunc mpfnOnResize;
    // Highest used slot + 1; slots below it may be empty.
    int     mnChildEnd;

    CWindow();
    ~CWindow() override;

    void mfDraw() override;
    void mfMouseMove(int x, int y) override;
    void mfMouseDown(int x, int y, int button) override;
    void mfMouseUp(int x, int y, int button) override;
    void mfMouseEnter() override;
    void mfMouseLeave() override;
    void mfChar(int code) override;
    void mfKey(int code, int param) override;
    void mfSetPos(int x, int y) override;
    void mfSetSize(int w, int h) override;
    bool mfHitTest(int px, int py) override;
    void mfPrepare() override;
    void mfResolvePictures() override;

    virtual void mfDrawCaption();
    virtual void mfDeactivate();
    virtual void mfActivate();
    virtual bool mfIsActive();
    virtual void mfSetClientOffset(const int* rect);
    virtual void mfNotify(int code);
    virtual void mfSetStyle(int style);

    int  mfAddChild(CMessageReceiver* child);
    bool mfRemoveChild(int index);
    bool mfDeleteChild(int index);
    void mfClose();
    void mfSetName(const char* text);
    void mfSetCaption(const char* text);
    void mfSetPictures(const SWndPicture* first, const SWndPicture* second);
    CMessageReceiver* mfChild(int index) const;

    // Drawing for a child: child-relative points; nothing while closed.
    void mfPrintChild(CMessageReceiver* child, int x, int y, SRGBA* color, const char* text, int font,
                      bool noClip, float scaleX, float scaleY);
    void mfDrawChildPicture(CMessageReceiver* child, int x, int y, const SWndPicture* picture);
    void mfDrawChildPictureIn(CMessageReceiver* child, const int* rect, const SWndPicture* picture);
    int  mfTextWidth(const char* text);
    int  mfCharHeight(const char* text);
    int  mfTranslateChar(int code);

    static bool mfInRect(const int* rect, int px, int py);

private:
    void mfMoveFocus(int to);
    void mfDetachSlot(int index, bool destroy);
};

// Copies text into a fixed buffer, cut to fit and terminated.
void CopyBounded(char* out, size_t size, const char* text);
