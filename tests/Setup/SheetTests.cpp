// Setup's sheet in this process under an X server of its own, read and
// worked through its accessibility tree as an assistive tool would.
#include <gtest/gtest.h>
#include "Platform/MFC/Resource.h"
#include "Setup/AllControlsSheet.h"
#include "Setup/Resource.h"
#include "Setup/SetupApp.h"
#include "Shared/Basic/IniFile.h"
#include "TempDir.h"
#include <fstream>
#include <gtk/gtk.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Builds Setup's sheet inside the test process and works it through ATK, GTK's accessibility
// interface: controls are found by group and label, read as text and changed through their
// actions. Open puts the settings object in gpSetupIni, creates the sheet and takes the root of
// its tree, which At, Click and ShowPage then search. The tests turn the main loop by hand, so
// effects that GTK defers appear after Pump or PumpUntil. TearDown closes a window still open
// before it deletes the sheet and the settings. Files are named relative to the folder entered in
// SetUp.
const double kBound = 60; // seconds: a safety net, never a measurement

CSetupApp gApp;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Pump()
{
    // FALSE keeps an iteration from blocking, so this returns when nothing is pending. A timer
    // that is not due yet is not waited for.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

template <class F> bool PumpUntil(F done)
{
    // 60 * 100 = 6000 rounds of 10 ms. The condition is asked after each pump, so one that already
    // holds costs no sleep.
    for (int i = 0; i < kBound * 100; i++)
    {
        Pump();
        if (done())
            return true;
        g_usleep(10000);
    }
    return false;
}

// ---------------------------------------------------------------- the tree
std::string Name(AtkObject* o)
{
    const char* n = atk_object_get_name(o);
    return n ? n : "";
}

bool HasState(AtkObject* o, AtkStateType state)
{
    AtkStateSet* set = atk_object_ref_state_set(o);
    bool has = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return has;
}

// Depth first: the first object of the role (ATK_ROLE_INVALID: any) and name.
AtkObject* Find(AtkObject* o, AtkRole role, const std::string& name)
{
    if (!o)
        return nullptr;
    if ((role == ATK_ROLE_INVALID || atk_object_get_role(o) == role) && Name(o) == name)
        return o;
    int n = atk_object_get_n_accessible_children(o);
    for (int i = 0; i < n; i++)
    {
        AtkObject* child = atk_object_ref_accessible_child(o, i);
        if (AtkObject* found = Find(child, role, name))
            return found;
    }
    return nullptr;
}

AtkObject* Find(AtkObject* o, AtkRole role)
{
    if (!o)
        return nullptr;
    if (atk_object_get_role(o) == role)
        return o;
    int n = atk_object_get_n_accessible_children(o);
    for (int i = 0; i < n; i++)
        if (AtkObject* found = Find(atk_object_ref_accessible_child(o, i), role))
            return found;
    return nullptr;
}

AtkRole RoleOf(EDialogItem kind)
{
    switch (kind)
    {
    case DI_CHECK: return ATK_ROLE_CHECK_BOX;
    case DI_RADIO: return ATK_ROLE_RADIO_BUTTON;
    case DI_COMBO: return ATK_ROLE_COMBO_BOX;
    case DI_EDIT: return ATK_ROLE_TEXT;
    case DI_TRACKBAR: return ATK_ROLE_SLIDER;
    case DI_BUTTON: return ATK_ROLE_PUSH_BUTTON;
    // Kinds without a value to compare, such as groups and their ends. Callers must test for it
    // first, since Find would take ATK_ROLE_INVALID as any role.
    default: return ATK_ROLE_INVALID;
    }
}

// What a control shows, as text: a box "0", "1" or "2" (mixed), a list its
// selected item ("" for none), a trackbar its position.
std::string Shown(AtkObject* o)
{
    switch (atk_object_get_role(o))
    {
    case ATK_ROLE_CHECK_BOX:
    case ATK_ROLE_RADIO_BUTTON:
        // Mixed is asked first, because GTK keeps it apart from checked: a box can have both
        // states, and then counts as "2".
        return HasState(o, ATK_STATE_INDETERMINATE) ? "2" : HasState(o, ATK_STATE_CHECKED) ? "1" : "0";
    case ATK_ROLE_TEXT:
    {
        char* t = atk_text_get_text(ATK_TEXT(o), 0, -1);
        std::string s = t ? t : "";
        g_free(t);
        return s;
    }
    case ATK_ROLE_COMBO_BOX:
    {
        AtkObject* item = atk_selection_ref_selection(ATK_SELECTION(o), 0);
        return item ? Name(item) : "";
    }
    case ATK_ROLE_SLIDER:
    {
        GValue v = G_VALUE_INIT;
        atk_value_get_current_value(ATK_VALUE(o), &v);
        return std::to_string((int)g_value_get_double(&v));
    }
    default:
        return "?";
    }
}

// A control by its label inside its innermost group.
struct SPlace
{
    // Labels repeat between groups: "Rolloff Factor:" stands under both A3D and DirectSound3D, so
    // the label alone would find whichever comes first. Null searches from the root.
    const char* mpGroup;
    const char* mpLabel;
    AtkRole     meRole;
};

// ---------------------------------------------------------------- fixture
const char* const kFixture =
    "[Video]\n"
    "Width = 1024\n"
    "Height = 768\n"
    "FullScreen = yes\n"
    "ColorDepth = 24\n"
    "ZDepth = 32\n"
    "AlphaDepth = 8\n"
    "StencilDepth = 0\n"
    "Gamma = 1.5\n"
    "[Engine]\n"
    "RenderDevice = DrawD3D8.TnLHAL\n"
    "AudioDevice = a3d\n"
    "[Host]\n"
    "Viewsize = 80\n"
    "[Render]\n"
    "Coronas = 2\n"
    "NoFog = 7\n"
    "TexResolution = 3\n"
    "MotModelLodBias = 111\n"
    "DetailDefault = Detail/Rock\n"
    "CurveSubdivisions = 2.5\n"
    "[OpenGL]\n"
    "TextureFilter = gl_linear_mipmap_linear\n"
    "NV_fence = 1\n"
    "[Direct3D]\n"
    "DeviceIID = ref\n"
    "[Sound]\n"
    "SFXVolume = 0.5\n"
    "CDVolume = 0.8\n"
    "Frequency = 30000\n"
    "Bits = 8\n"
    "Channels = 32\n"
    "[A3D]\n"
    "NumPolys = 123\n"
    "OccFactor = 0.75\n"
    "RolloffFactor = 0.5\n";

class Sheet : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        setenv("NORVA_BUILD", "1", 0); // message boxes print to standard error
        // GTK is initialised once for the suite. gtk_init_check reports a missing display by its
        // result, where gtk_init would end the process.
        gDisplay = gtk_init_check(nullptr, nullptr);
        if (gDisplay)
            AfxDisplayOpened();
    }

    void SetUp() override
    {
        if (!gDisplay)
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(mDir.mfEnter());
    }

    // With null no file is written and the sheet starts from its defaults. The text must be on
    // disk before CIniFile is made, and gpSetupIni is set before the sheet is constructed.
    void Open(const char* text)
    {
        if (text)
            std::ofstream("Norva.ini", std::ios::binary) << text;
        gpSetupIni = new CIniFile("Norva.ini", ';');
        mpSheet = new CAllControlsSheet("Quillbrook Setup");
        gApp.m_pMainWnd = mpSheet;
        ASSERT_TRUE(mpSheet->Create(nullptr, "Quillbrook Setup", 0, nullptr, nullptr, 0, nullptr));
        // The tree is taken only once the window is mapped, so that the tests start on a sheet
        // that is really showing.
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(mpSheet->m_hWnd); }));
        mpRoot = gtk_widget_get_accessible(mpSheet->m_hWnd);
    }

    void TearDown() override
    {
        // A test may have closed the sheet itself, which leaves m_hWnd null. Pump then lets
        // pending work of the closing finish while the objects it may refer to still exist. After
        // a skipped SetUp mpSheet is null, and deleting it does nothing.
        if (mpSheet && mpSheet->m_hWnd)
            mpSheet->mfPressCancel();
        Pump();
        gApp.m_pMainWnd = nullptr;
        delete mpSheet;
        delete gpSetupIni;
        gpSetupIni = nullptr;
    }

    AtkObject* At(const SPlace& p)
    {
        // The group is looked for by name under any role, then the label only inside it. Null
        // comes back when either is missing.
        AtkObject* group = p.mpGroup ? Find(mpRoot, ATK_ROLE_INVALID, p.mpGroup) : mpRoot;
        return group ? Find(group, p.meRole, p.mpLabel) : nullptr;
    }

    bool ApplyEnabled()
    {
        return HasState(Find(mpRoot, ATK_ROLE_PUSH_BUTTON, "Apply"), ATK_STATE_SENSITIVE);
    }

    void Click(const char* button)
    {
        AtkObject* b = Find(mpRoot, ATK_ROLE_PUSH_BUTTON, button);
        ASSERT_TRUE(b) << button;
        // Action 0 of a button is its click. Pump then runs what the handlers left pending, so
        // callers can look at the result straight away.
        atk_action_do_action(ATK_ACTION(b), 0);
        Pump();
    }

    // Selects a tab through the notebook; true when it became the page.
    bool ShowPage(int index)
    {
        AtkObject* tabs = Find(mpRoot, ATK_ROLE_PAGE_TAB_LIST);
        // The selection is a request that the sheet may refuse. The answer is the active index
        // after pumping, which is still the old page when validation failed.
        atk_selection_add_selection(ATK_SELECTION(tabs), index);
        Pump();
        return mpSheet->GetActiveIndex() == index;
    }

    static inline bool gDisplay = false;
    CTempDir           mDir{"setup-sheet-", nullptr};
    CAllControlsSheet* mpSheet = nullptr;
    AtkObject*         mpRoot = nullptr;
};

// Each page's every control against the page's members, which the key
// tables fill from the file; then a few of the fixture's rows by hand.
TEST_F(Sheet, EveryControlShowsItsKey)
{
    Open(kFixture);
    struct SPage { CPropertyPage* mpPage; int mnDialog; };
    const SPage pages[] = {{&mpSheet->mVideo, IDD_VIDEO}, {&mpSheet->mRender, IDD_RENDER},
                           {&mpSheet->mSound, IDD_SOUND}};
    for (int p = 0; p < 3; p++)
    {
        ASSERT_TRUE(ShowPage(p));
        const SDialogTemplate* dlg = AfxFindDialog(pages[p].mnDialog);
        std::vector<const char*> groups;
        int radio = -1; // index in the current radio group
        for (int i = 0; i < dlg->mnItems; i++)
        {
            const SDialogItem& item = dlg->mpItems[i];
            // The template is a flat list in which groups open and close like brackets. The top of
            // the stack is thus the innermost group around the current item, the one At needs.
            if (item.meKind == DI_GROUP)
                groups.push_back(item.mpLabel);
            if (item.meKind == DI_END)
                groups.pop_back();
            // Counts through a run of radio buttons: 0, 1, 2, and back to -1 at any other kind.
            // The group's state is asked for under the id of its first button, so the third button
            // looks up its own id - 2 and expects "1" if that state is 2. The ids in a group must
            // be consecutive for this.
            radio = item.meKind == DI_RADIO ? radio + 1 : -1;
            if (RoleOf(item.meKind) == ATK_ROLE_INVALID || item.meKind == DI_BUTTON)
                continue;
            SCOPED_TRACE(std::string(dlg->mpCaption) + " / " + groups.back() + " / " + item.mpLabel);
            AtkObject* o = At({groups.back(), item.mpLabel, RoleOf(item.meKind)});
            ASSERT_TRUE(o);
            CWnd* page = pages[p].mpPage;
            // The member's value as the exchange put it into the control.
            int state = item.meKind == DI_RADIO ? page->GetItemState(item.mnId - radio) == radio
                                                : page->GetItemState(item.mnId);
            std::string expected;
            switch (item.meKind)
            {
            case DI_EDIT: expected = page->GetItemText(item.mnId); break;
            // A negative state means that nothing is selected and must not index the items; Shown
            // gives the same empty string.
            case DI_COMBO: expected = state >= 0 ? item.mppItems[state] : ""; break;
            default: expected = std::to_string(state); break;
            }
            EXPECT_EQ(Shown(o), expected);
        }
    }

    // Expected values are literals here, so a mistake that page and control share still shows. The
    // volumes run to 255: 0.5 * 255 = 127.5 shows as 127, and 0.8 * 255 as 204. TexResolution = 3
    // leaves its list without a selection, Frequency = 30000 shows 44100, and NoFog = 7 clears
    // "Use volume fog:", whose sense is the reverse.
    struct { SPlace mPlace; const char* mpShown; } rows[] = {
        {{"Video:", "Width:", ATK_ROLE_TEXT}, "1024"},
        {{"Video:", "Full screen:", ATK_ROLE_CHECK_BOX}, "1"},
        {{"Video:", "Render subsystem:", ATK_ROLE_COMBO_BOX}, "Direct3D8"},
        {{"Video:", "Render driver:", ATK_ROLE_TEXT}, "TnLHAL"},
        {{"Video:", "Color depth:", ATK_ROLE_COMBO_BOX}, "24"},
        {{"Video:", "Stencil depth:", ATK_ROLE_COMBO_BOX}, "0"},
        {{"Video:", "Gamma:", ATK_ROLE_TEXT}, "1.5"},
        {{"Video:", "Viewport size (in %):", ATK_ROLE_TEXT}, "80"},
        {{"Common render options:", "Light coronas:", ATK_ROLE_CHECK_BOX}, "2"},
        {{"Common render options:", "Use volume fog:", ATK_ROLE_CHECK_BOX}, "0"},
        {{"Common render options:", "Use portals:", ATK_ROLE_CHECK_BOX}, "1"},
        {{"Common render options:", "Textures quality:", ATK_ROLE_COMBO_BOX}, ""},
        {{"Common render options:", "Models LOD Bias:", ATK_ROLE_TEXT}, "111"},
        {{"Common render options:", "Curves tesselation:", ATK_ROLE_TEXT}, "2.5"},
        {{"Common render options:", "Def. detail texture:", ATK_ROLE_TEXT}, "Detail/Rock"},
        {{"OpenGL render options:", "Texture filter:", ATK_ROLE_COMBO_BOX}, "Trilinear"},
        {{"OpenGL extensions:", "NV_fence", ATK_ROLE_CHECK_BOX}, "1"},
        {{"Direct3D render options:", "Device IID:", ATK_ROLE_COMBO_BOX}, "REF"},
        {{"Direct3D render options:", "Texture filter:", ATK_ROLE_COMBO_BOX}, "Trilinear"},
        {{"Subsystem:", "A3D", ATK_ROLE_RADIO_BUTTON}, "1"},
        {{"Subsystem:", "Auto", ATK_ROLE_RADIO_BUTTON}, "0"},
        {{"Common:", "Sound Volume:", ATK_ROLE_SLIDER}, "127"},
        {{"Common:", "CD volume:", ATK_ROLE_SLIDER}, "204"},
        {{"Common:", "Frequency:", ATK_ROLE_COMBO_BOX}, "44100"},
        {{"Common:", "Bits:", ATK_ROLE_COMBO_BOX}, "8"},
        {{"Common:", "Channels:", ATK_ROLE_TEXT}, "32"},
        {{"A3D:", "Num polygons:", ATK_ROLE_TEXT}, "123"},
        {{"A3D:", "Mat. Transm. Gain:", ATK_ROLE_TEXT}, "0.75"},
        {{"A3D:", "Rolloff Factor:", ATK_ROLE_TEXT}, "0.5"},
        {{"DirectSound3D:", "Rolloff Factor:", ATK_ROLE_TEXT}, "0"},
    };
    for (auto& r : rows)
    {
        SCOPED_TRACE(r.mPlace.mpLabel);
        AtkObject* o = At(r.mPlace);
        ASSERT_TRUE(o);
        EXPECT_EQ(Shown(o), r.mpShown);
    }
}

// Every kind of change enables Apply, a trackbar moved without a release
// excepted; Apply writes through the settings object and Cancel after it
// keeps what it wrote.
TEST_F(Sheet, ChangesEnableApplyWhichWritesAndCancelKeepsIt)
{
    Open(kFixture);
    enum EAction { TEXT, CLICK, SELECT, VALUE, RELEASE };
    // The meaning of mpArg depends on the action: the text for TEXT, an item's index for SELECT, a
    // position for VALUE and a control's id for RELEASE; CLICK has none.
    struct { int mnPage; SPlace mPlace; EAction meAction; const char* mpArg; bool mbEnables; } changes[] = {
        {0, {"Video:", "Width:", ATK_ROLE_TEXT}, TEXT, "800", true},
        {0, {"Video:", "Full screen:", ATK_ROLE_CHECK_BOX}, CLICK, nullptr, true},
        {0, {"Video:", "Color depth:", ATK_ROLE_COMBO_BOX}, SELECT, "2", true},
        {0, {"Video:", "Render subsystem:", ATK_ROLE_COMBO_BOX}, SELECT, "0", true},
        {1, {"Common render options:", "Anisotropic texture filtering:", ATK_ROLE_CHECK_BOX}, CLICK, nullptr, true},
        {1, {"Common render options:", "Def. detail texture:", ATK_ROLE_TEXT}, TEXT, "Detail/Sand", true},
        {2, {"Common:", "Sound Volume:", ATK_ROLE_SLIDER}, VALUE, "100", false},
        {2, {"Common:", "CD volume:", ATK_ROLE_SLIDER}, RELEASE, "1008", true},
        {2, {"Subsystem:", "WaveMap", ATK_ROLE_RADIO_BUTTON}, CLICK, nullptr, true},
        {2, {"Common:", "Frequency:", ATK_ROLE_COMBO_BOX}, SELECT, "0", true},
    };
    for (auto& c : changes)
    {
        SCOPED_TRACE(c.mPlace.mpLabel);
        ASSERT_TRUE(ShowPage(c.mnPage));
        // The Apply at the end of the round before has to leave the button disabled, so that each
        // change is judged alone.
        ASSERT_FALSE(ApplyEnabled());
        AtkObject* o = At(c.mPlace);
        ASSERT_TRUE(o);
        switch (c.meAction)
        {
        case TEXT: atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(o), c.mpArg); break;
        case CLICK: atk_action_do_action(ATK_ACTION(o), 0); break;
        case SELECT: atk_selection_add_selection(ATK_SELECTION(o), atoi(c.mpArg)); break;
        case VALUE:
        {
            GValue v = G_VALUE_INIT;
            g_value_init(&v, G_TYPE_DOUBLE);
            g_value_set_double(&v, atof(c.mpArg));
            atk_value_set_current_value(ATK_VALUE(o), &v);
            break;
        }
        case RELEASE:
        {
            // The end of a drag on the trackbar: its button comes up.
            GtkWidget* w = mpSheet->mSound.GetDlgItem(atoi(c.mpArg));
            GdkEvent* e = gdk_event_new(GDK_BUTTON_RELEASE);
            // gdk_event_free drops a reference to the window, so the event is given one of its
            // own; otherwise it would take away one that the trackbar still needs.
            e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
            e->button.button = 1;
            e->button.send_event = TRUE;
            // GTK expects a pointer event to name its device, so the seat's pointer is put in
            // before the event goes straight to the widget, past the queue.
            gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
            gtk_widget_event(w, e);
            gdk_event_free(e);
            break;
        }
        }
        // A change that should enable Apply is waited for. For one that should not, there is
        // nothing to wait for, so the events at hand are handled and the button is looked at once.
        if (c.mbEnables)
            EXPECT_TRUE(PumpUntil([&] { return ApplyEnabled(); }));
        else
        {
            Pump();
            EXPECT_FALSE(ApplyEnabled());
        }
        // In the Sound Volume round Apply is disabled and the click has no effect, so the position
        // 100 reaches the file with the next round's Apply.
        Click("Apply");
        EXPECT_FALSE(ApplyEnabled());
    }

    // A second settings object reads the file from disk, so values held only in gpSetupIni cannot
    // satisfy the checks.
    CIniFile saved("Norva.ini", ';');
    // SFXVolume is the slider's 100 / 255 = 0.392. Keys that were not edited are checked as well:
    // TexResolution = 3 had no item and is written as -1, and OccFactor = 0.75 comes back as
    // 0.750.
    struct { const char* mpSection; const char* mpKey; const char* mpValue; } written[] = {
        {"Video", "Width", "800"},
        {"Video", "FullScreen", "0"},
        {"Video", "ColorDepth", "32"},
        {"Engine", "RenderDevice", "DrawGL.Auto"}, // the remembered text of OpenGL
        {"Render", "Texture_Filter_Anisotropic", "1"},
        {"Render", "DetailDefault", "Detail/Sand"},
        {"Render", "Coronas", "2"}, // mixed until clicked
        {"Render", "TexResolution", "-1"},
        {"Sound", "SFXVolume", "0.392"}, // moved without a release, written all the same
        {"Engine", "AudioDevice", "WaveMap"},
        {"Sound", "Frequency", "11025"},
        {"A3D", "OccFactor", "0.750"},
    };
    for (auto& w : written)
        EXPECT_STREQ(saved.mfGetString(w.mpSection, w.mpKey, "(none)"), w.mpValue) << w.mpKey;

    std::string applied = ReadFile("Norva.ini");
    ASSERT_TRUE(ShowPage(0));
    // This edit is never applied, so Cancel has to drop it and leave the file as the last Apply
    // wrote it.
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(At({"Video:", "Width:", ATK_ROLE_TEXT})), "1280");
    Click("Cancel");
    EXPECT_EQ(mpSheet->m_hWnd, nullptr);
    EXPECT_EQ(ReadFile("Norva.ini"), applied);
}

// Digits-only boxes are the integer ones: a fraction goes into Gamma and
// Mat. Transm. Gain, a texture name into Def. detail texture, not into Width.
TEST_F(Sheet, DigitsOnlyOnIntegerBoxes)
{
    Open(nullptr);
    // An insertion with a character other than a digit is refused as a whole by an integer box:
    // "1.2" leaves it empty instead of showing 12.
    struct { int mnPage; SPlace mPlace; const char* mpTyped; const char* mpShown; } cases[] = {
        {0, {"Video:", "Width:", ATK_ROLE_TEXT}, "1.2", ""},
        {0, {"Video:", "Width:", ATK_ROLE_TEXT}, "720", "720"},
        {0, {"Video:", "Gamma:", ATK_ROLE_TEXT}, "1.3", "1.3"},
        {1, {"Common render options:", "Def. detail texture:", ATK_ROLE_TEXT}, "Detail/Dirty", "Detail/Dirty"},
        {1, {"Common render options:", "Detail overlays:", ATK_ROLE_TEXT}, "x", ""},
        {2, {"A3D:", "Mat. Transm. Gain:", ATK_ROLE_TEXT}, "0.5", "0.5"},
        {2, {"A3D:", "Poly size (Geom):", ATK_ROLE_TEXT}, "-5", ""},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mPlace.mpLabel) + " " + c.mpTyped);
        ASSERT_TRUE(ShowPage(c.mnPage));
        AtkObject* o = At(c.mPlace);
        ASSERT_TRUE(o);
        atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(o), "");
        int at = 0;
        atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), c.mpTyped, -1, &at);
        Pump();
        EXPECT_EQ(Shown(o), c.mpShown);
        // A box left empty would fail validation, and ShowPage in a later case could not leave the
        // page.
        if (!*c.mpShown) // leave the page valid
            atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "640", -1, &at);
    }
}

// Leaving a page validates it: the tab switch is undone and the message
// shows; OK is refused the same way.
TEST_F(Sheet, InvalidPageCannotBeLeft)
{
    Open(nullptr);
    AtkObject* width = At({"Video:", "Width:", ATK_ROLE_TEXT});
    ASSERT_TRUE(width);
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(width), "100");
    Pump();
    // The capture spans both attempts, so the message is expected twice: once from the tab switch
    // and once from OK.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ShowPage(1));
    Click("OK");
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Please enter an integer between 320 and 2048.\n"
                      "Please enter an integer between 320 and 2048.\n");
    EXPECT_NE(mpSheet->m_hWnd, nullptr);
    // A page is created when it is first shown; the refused switch must not have got that far.
    EXPECT_FALSE(mpSheet->mRender.mbCreated);
    struct stat st;
    EXPECT_NE(stat("Norva.ini", &st), 0);
}

// A file that cannot be written: the message, and the sheet stays open.
TEST_F(Sheet, FailedSaveKeepsTheSheetOpen)
{
    ASSERT_EQ(mkdir("Norva.ini", 0755), 0); // stops root as well as a read-only file
    // Null also keeps Open from writing to the name that the directory now holds.
    Open(nullptr);
    testing::internal::CaptureStderr();
    Click("OK");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't write Norva.ini\n");
    EXPECT_NE(mpSheet->m_hWnd, nullptr);
}

// Tab moves through each page's controls in template order (a radio group
// is one stop, at its checked button), as a dialog's focus order goes.
TEST_F(Sheet, TabFollowsTemplateOrder)
{
    Open(nullptr);
    CPropertyPage* pages[] = {&mpSheet->mVideo, &mpSheet->mRender, &mpSheet->mSound};
    for (int p = 0; p < 3; p++)
    {
        ASSERT_TRUE(ShowPage(p));
        CPropertyPage* page = pages[p];
        SCOPED_TRACE(AfxFindDialog((int)page->mnTemplate)->mpCaption);
        // Tab goes by the controls' places: the page must be laid out first.
        ASSERT_TRUE(PumpUntil([&] {
            // GTK gives a widget that has no place yet a width of 1, and a focus order taken from
            // such places would mean nothing. Hidden controls get no place and are not waited for.
            for (CWnd::SControl* c : page->mControls)
                if (gtk_widget_get_visible(c->mpWidget) &&
                    (!gtk_widget_get_mapped(c->mpWidget) || gtk_widget_get_allocated_width(c->mpWidget) <= 1))
                    return false;
            return true;
        }));
        std::vector<int> expected, visited;
        for (CWnd::SControl* c : page->mControls)
        {
            EDialogItem kind = c->mpItem->meKind;
            if (kind == DI_RADIO && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->mpWidget)))
                continue;
            expected.push_back(c->mpItem->mnId);
        }
        page->mfFocusFirst();
        // One step more than there are expected stops: after the last control the focus should
        // have left the page, and a surplus stop would be recorded and fail the comparison.
        for (size_t step = 0; step <= expected.size(); step++)
        {
            // The control holding the focus, or one of its parts.
            int id = 0;
            // In a compound widget such as a combo box the focus sits on an inner widget, so the
            // search climbs the parents until one is a control of the page.
            for (GtkWidget* w = gtk_window_get_focus(GTK_WINDOW(mpSheet->m_hWnd)); w && !id;
                 w = gtk_widget_get_parent(w))
                for (CWnd::SControl* c : page->mControls)
                    if (c->mpWidget == w)
                        id = c->mpItem->mnId;
            if (!id)
                break; // past the page's last control
            visited.push_back(id);
            gtk_widget_child_focus(mpSheet->m_hWnd, GTK_DIR_TAB_FORWARD);
        }
        EXPECT_EQ(visited, expected);
    }
}

// The window menu ends with a separator and the About entry, which opens
// the About box modally; closing it returns to the sheet.
TEST_F(Sheet, WindowMenuOpensAboutModally)
{
    Open(nullptr);
    // The header bar's menu button pops the window menu up.
    AtkObject* button = Find(mpRoot, ATK_ROLE_TOGGLE_BUTTON, "System menu");
    ASSERT_TRUE(button);
    atk_action_do_action(ATK_ACTION(button), 0);
    GtkWidget* popup = mpSheet->GetSystemMenu(FALSE)->m_hMenu;
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(popup); }));
    AtkObject* menu = gtk_widget_get_accessible(popup);
    // At least two entries are needed, or the index n - 2 below would be negative.
    int n = atk_object_get_n_accessible_children(menu);
    ASSERT_GE(n, 2);
    AtkObject* separator = atk_object_ref_accessible_child(menu, n - 2);
    AtkObject* about = atk_object_ref_accessible_child(menu, n - 1);
    EXPECT_EQ(atk_object_get_role(separator), ATK_ROLE_SEPARATOR);
    EXPECT_EQ(Name(about), "About Setup...");

    struct SSeen { bool mbShown = false, mbModal = false, mbText = false; } seen;
    // A modal box may run a loop of its own inside the action that opens it, and the test would
    // not get control back until it closes. The timer is therefore set up first and does the
    // looking and closing from within whichever loop is running.
    g_timeout_add(20, [](gpointer data) -> gboolean {
        SSeen* s = (SSeen*)data;
        GList* windows = gtk_window_list_toplevels();
        for (GList* l = windows; l; l = l->next)
        {
            GtkWindow* w = GTK_WINDOW(l->data);
            if (!gtk_widget_get_mapped(GTK_WIDGET(w)) || g_strcmp0(gtk_window_get_title(w), "About Setup"))
                continue;
            AtkObject* root = gtk_widget_get_accessible(GTK_WIDGET(w));
            s->mbShown = true;
            s->mbModal = gtk_window_get_modal(w);
            s->mbText = Find(root, ATK_ROLE_LABEL, "Setup Version 1.0") != nullptr;
            // The notes above are taken before this, since OK closes the box.
            atk_action_do_action(ATK_ACTION(Find(root, ATK_ROLE_PUSH_BUTTON, "OK")), 0);
        }
        g_list_free(windows);
        // TRUE calls the timer again after 20 ms. FALSE removes it once the box has been seen, so
        // it does not go on using seen, which lives on the test's stack.
        return !s->mbShown;
    }, &seen);
    atk_action_do_action(ATK_ACTION(about), 0);
    EXPECT_TRUE(PumpUntil([&] { return seen.mbShown; }));
    // Lets the box finish closing before the sheet is checked.
    Pump();
    EXPECT_TRUE(seen.mbModal);
    EXPECT_TRUE(seen.mbText);
    EXPECT_NE(mpSheet->m_hWnd, nullptr);
    EXPECT_TRUE(gtk_widget_get_mapped(mpSheet->m_hWnd));
}

} // namespace
