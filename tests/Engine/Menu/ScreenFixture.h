/*
 * Gives the menu tests a fixture that works inside a scratch folder, points the maps and demos
 * paths and the global profile there, and puts those globals back afterwards. SetUp copies the
 * shipped ini files and registers the variables; a test then calls Build, which installs the
 * screens and opens the main menu once. Click aims at the middle of a control and drives the main
 * dispatcher, so the control's window has to be open first. The screens live in globals, which is
 * why a test that builds them twice calls ResetMenu and ClearPlayScreens in between, as TearDown
 * does.
 */
#pragma once
// The menu screens built from the shipped Interface.ini over a profile of
// their own in a temporary folder, with clicks through the main dispatcher.
#include "TempDir.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/Desktop.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/Factories.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "NorvaPack/PackWriter.h"
#include "RenderDll/Common/Effector.h"
#include "Shared/Basic/LocalizedStrings.h"
#include <gmock/gmock.h>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;


// The temporary stream is destroyed at the end of the statement, so the text is on disk before the
// next statement reads it.
inline void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class PlayScreens : public MenuFixture
{
protected:
    CTempDir mDir;
    std::unique_ptr<CIniFile> mProfile;
    CIniFile* mpOldProfile = nullptr;
    char mszOldMaps[MAX_SYSPATH] = {}, mszOldDemos[MAX_SYSPATH] = {};

    void SetUp() override
    {
        MenuFixture::SetUp();
        // Has to come before the relative paths below, which are meant to land in the temporary
        // folder.
        ASSERT_TRUE(mDir.mfEnter());
        memcpy(mszOldMaps, gszMapsPath, sizeof mszOldMaps);
        memcpy(mszOldDemos, gszDemosPath, sizeof mszOldDemos);
        fs::create_directories("Maps");
        fs::create_directories("Demos");
        snprintf(gszMapsPath, MAX_SYSPATH, "%s/Maps", mDir.mfPath().c_str());
        snprintf(gszDemosPath, MAX_SYSPATH, "%s/Demos", mDir.mfPath().c_str());
        fs::copy_file(NORVA_SOURCE_DIR "/Data/Interface.ini", "Interface.ini");
        fs::copy_file(NORVA_SOURCE_DIR "/Data/bots.ini", "bots.ini");
        fs::copy_file(NORVA_SOURCE_DIR "/Data/credits.ini", "credits.ini");
        WriteText("Tom.ini", "[Player]\nWelcomeWin=1\nMission=0\n");
        mpOldProfile = gpProfile;
        mProfile.reset(new CIniFile("Tom.ini", ';'));
        gpProfile = mProfile.get();
        gLocalizedStrings.mfClear();
        gClient.mState = 1;
        gClientLink.mpfnLocalServer = [] { return 1; };
        // The variables are globals that outlive a test, so those an earlier test registered are
        // passed over.
        for (CVariable* v : gapServerVariables)
            if (!v->mfIsRegistered())
                v->mfRegister();
        for (CVariable& v : gaGameVariables)
            if (!v.mfIsRegistered())
                v.mfRegister();
        for (CVariable* v : { &cv_FragLimit, &cv_CaptureLimit, &cv_TimeLimit, &cv_PointsOfVictory, &cv_Skill,
                              &net_hostname, &net_publishmystatus })
            if (!v->mfIsRegistered())
                v->mfRegister();
        gServer.mfInitRules();      // registers the rule variables
        gServer.mfFreeRules();
    }
    void TearDown() override
    {
        ResetMenu();
        ClearPlayScreens();
        gpProfile = mpOldProfile;
        memcpy(gszMapsPath, mszOldMaps, sizeof mszOldMaps);
        memcpy(gszDemosPath, mszOldDemos, sizeof mszOldDemos);
        gClient.mState = 0;
        gClientLink.mnGameType = 0;
        gClientLink.mpfnLocalServer = nullptr;
        gNet.mnHosts = 0;
        gServer.mfFreeRules();
        MenuFixture::TearDown();
    }
    bool mbWelcomeShown = false;
    // Every screen built; the main menu opened once (the welcome window it
    // shows is closed again).
    void Build()
    {
        InstallMenuScreens();
        gMenu.mfInit();
        gMenu.mfOpen(MENU_MAIN);
        // Noted before the close, since afterwards the window has no dispatcher and would count as
        // never shown.
        mbWelcomeShown = IsOpen(gpWelWindow);
        if (mbWelcomeShown)
            gpWelWindow->mfClose();
        // Drops command text queued while the menus opened, so a test starts from an empty buffer.
        MSG_Clear(&gCmd.mText);
    }
    // A press and release in the middle of a control, through the dispatcher.
    static void Click(CMessageReceiver* c, int button = 1)
    {
        ASSERT_NE(c, nullptr);
        CWindow* w = ((CControl*)c)->mpOwner;
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->mpDispatcher, nullptr) << "its window is closed";
        // Control positions count from the window's client area. A window at 100 with a client
        // offset of 4 and a control at 10, 60 wide, gives 100 + 4 + 10 + 30 = 144. The minimum of
        // 1 keeps the point inside a control of tiny or zero width.
        int x = w->mnX + w->mClientRect[0] + c->mnX + std::max(1, c->mnWidth / 2);
        int y = w->mnY + w->mClientRect[1] + c->mnY + std::max(1, c->mnHeight / 2);
        gMenu.mMain.mfMouseMove(x, y);
        gMenu.mMain.mfMouseDown(x, y, button);
        gMenu.mMain.mfMouseUp(x, y, button);
    }
    static void Open(CWindow* w) { gMenu.mMain.mfOpen(w, false); }
    // A window is open exactly while it has a dispatcher; a null window counts as closed.
    static bool IsOpen(CWindow* w) { return w && w->mpDispatcher; }
    // The button of a window whose caption is the text.
    static CPushButton* Button(CWindow* w, const char* caption)
    {
        // A null window skips the loop and gives nullptr, which Click then reports. The caption
        // has to match in case too, and the first match wins.
        for (int k = 0; w && k < w->mnChildEnd; k++)
            if (auto* b = dynamic_cast<CPushButton*>(w->mfChild(k)))
                if (!strcmp(b->mszCaption, caption))
                    return b;
        return nullptr;
    }
};
