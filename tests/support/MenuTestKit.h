#pragma once
// Menu test kit: puts the menu object back as the program starts it, and a
// window that notes what it was sent before handling it as any window does.
#include <new>
#include <string>
#include <vector>
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Interface/MenuScreens.h"
#include "Engine/Client/Interface/Window.h"

// A fresh menu object: both dispatchers empty (their windows deleted), not
// initialised, every screen reference and builder cleared.
inline void ResetMenu()
{
    gMenu.~CMenu();
    new (&gMenu) CMenu();
    ClearMenuScreens();
}

// One noted call: name and its arguments.
struct SWndNote
{
    std::string mName;
    int a = 0, b = 0, c = 0;
};

template <class Base> class TNotingWindow : public Base
{
public:
    std::vector<SWndNote> mNotes;
    using Base::Base;

    void mfNote(const char* name, int a = 0, int b = 0, int c = 0) { mNotes.push_back({ name, a, b, c }); }
    int  mfCount(const char* name) const
    {
        int n = 0;
        for (auto& e : mNotes)
            n += e.mName == name;
        return n;
    }
    const SWndNote* mfLast(const char* name) const
    {
        for (auto it = mNotes.rbegin(); it != mNotes.rend(); ++it)
            if (it->mName == name)
                return &*it;
        return nullptr;
    }

    void mfKey(int code, int param) override { mfNote("mfKey", code, param); Base::mfKey(code, param); }
    void mfChar(int code) override { mfNote("mfChar", code); Base::mfChar(code); }
    void mfMouseMove(int x, int y) override { mfNote("mfMouseMove", x, y); Base::mfMouseMove(x, y); }
    void mfMouseDown(int x, int y, int button) override
    {
        mfNote("mfMouseDown", x, y, button);
        Base::mfMouseDown(x, y, button);
    }
    void mfMouseUp(int x, int y, int button) override
    {
        mfNote("mfMouseUp", x, y, button);
        Base::mfMouseUp(x, y, button);
    }
    void mfMouseEnter() override { mfNote("mfMouseEnter"); Base::mfMouseEnter(); }
    void mfMouseLeave() override { mfNote("mfMouseLeave"); Base::mfMouseLeave(); }
    void mfActivate() override { mfNote("mfActivate"); Base::mfActivate(); }
    void mfDeactivate() override { mfNote("mfDeactivate"); Base::mfDeactivate(); }
    void mfPrepare() override { mfNote("mfPrepare"); Base::mfPrepare(); }
    void mfDraw() override { mfNote("mfDraw"); Base::mfDraw(); }
};

typedef TNotingWindow<CWindow> CNotingWindow;
