// libFuzzer target: the menu controls built from a fuzzed Interface.ini and
// worked by a fuzzed event script. The input is the settings text, a zero
// byte, then events of three bytes (kind, two values). Every factory builds
// from every section into a framed window that is opened, prepared and
// drawn, then gets moves, presses, keys and releases, and is drawn again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "tests/support/StubRender.h"
#include "tests/fuzz/support/FuzzSystem.h"
#include "Engine/App/EngineServices.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/ConsoleText.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/KeyBinder.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/Factories.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Interface/MenuScreens.h"
#include "Engine/Client/Interface/WindowDispatcher.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/Event.h"

// Doubles of the engine services the controls reach.
void CVariable::mfRegister() {}
void CVariable::mfSet(const char*) {}
float GetVariableValue(const char*) { return 1; }
const char* GetVariableString(const char*) { return "1"; }
void SetVariableValue(const char*, float) {}
// Hands the key back as the text, so strings from the fuzzed settings reach the controls
// unchanged. The result is the caller's own pointer and lives only as long as that.
const char* MenuText(const char* key) { return key; }
CIniFile* gpInterfaceIni;
CIniFile* gpProfile;
CRender3D* gpRender;
char gszCachePath[MAX_SYSPATH];
SEngineServices gServices;
char gszSystemPath[MAX_SYSPATH];
// Time stands still, so a run depends on the input and not on the machine's speed.
double ClockSeconds() { return 0.0; }

static const char* kActions[45] = { "escape" };
// Null marks an index outside the table. Codes are one above the index, so index 0 gives 1 and
// index 44 gives 45; slots without a name of their own answer "action".
const char* ActionNameAt(int index, int* code)
{
    if (index < 0 || index >= 45)
        return nullptr;
    if (code)
        *code = index + 1;
    return kActions[index] ? kActions[index] : "action";
}
const char* NameForKey(int key) { return key >= 1040 && key <= 1055 ? "joybut" : nullptr; }
CEvent gEvent;
CEvent::~CEvent() {}
static SKeyBinding gBinding;
// The one key that is bound, or -1 for none. A new bind replaces the earlier one.
static int gBoundKey = -1;
void CEvent::mfBind(int key, int, const char*, float, const char*)
{
    // A negative key would look the same as the unbound mark, so a control that binds one ends the
    // run as a crash.
    if (key < 0)
        abort();
    gBoundKey = key;
}
void CEvent::mfUnBind(int key)
{
    if (key == gBoundKey)
        gBoundKey = -1;
}
SKeyBinding* CEvent::mfBindings(int key)
{
    // Set again on each call, because callers get a pointer to this one shared record and could
    // have changed it.
    gBinding.mnAction = 10;
    return key == gBoundKey ? &gBinding : nullptr;
}
// Only one key can be bound, so it is also the highest; -1 while nothing is bound.
int CEvent::mfMaxKey() const { return gBoundKey; }

namespace {

class CFuzzRender : public CStubRender
{
public:
    int mfGetCharStep(int) override { return 10; }
};

CFuzzSystem gSys;
CFuzzRender* gpFuzzRender;
CWindowDispatcher* gpDispatcher;

int SectionProc(void* user, const char* name)
{
    ((std::vector<std::string>*)user)->push_back(name ? name : "");
    return 0;
}

// Deletes a control the window refused, and forgets it where the harness
// reads the factories' last built ones.
void Discard(CMessageReceiver* c)
{
    // Both sides are compared as the base type, since a derived pointer may hold a different
    // address. The record is cleared before the delete because the target calls through it
    // afterwards. A null control falls through to a harmless delete.
    if (c && c == static_cast<CMessageReceiver*>(gLastBuilt.mpTable))
        gLastBuilt.mpTable = nullptr;
    if (c && c == static_cast<CMessageReceiver*>(gLastBuilt.mpList))
        gLastBuilt.mpList = nullptr;
    if (c && c == static_cast<CMessageReceiver*>(gLastBuilt.mpOptionRow))
        gLastBuilt.mpOptionRow = nullptr;
    delete c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and kept for the later ones; the fixed font sizes make layout
    // depend on the input alone.
    if (!gpFuzzRender)
    {
        gpSystem = &gSys;
        gpFuzzRender = new CFuzzRender;
        for (SFontInfo& f : gpFuzzRender->mFonts)
        {
            f.mnSpacing = 2;
            f.mnGlyphs = 95;
            f.mnSpaceWidth = 4;
            for (int k = 0; k < MAX_FONT_GLYPHS; k++)
                f.mGlyphs[k] = { (int16_t)k, 0, 6, 10 };
        }
        gpDispatcher = new CWindowDispatcher();
    }
    gpRender = gpFuzzRender;
    // The first zero byte ends the settings. Without one the whole input is settings and no event
    // runs; "[a]", a zero and six more bytes give a text of 3 and two events.
    const uint8_t* end = (const uint8_t*)memchr(data, 0, size);
    size_t textSize = end ? (size_t)(end - data) : size;
    char path[] = "/tmp/norva-interface-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        abort();
    if (write(fd, data, textSize) != (ssize_t)textSize)
        abort();
    close(fd);
    CIniFile* ini = new CIniFile(path, ';');
    // Unlinked as soon as the reader is built, so a crash further on leaves no file in the
    // temporary folder.
    unlink(path);
    gpInterfaceIni = ini;
    std::vector<std::string> sections;
    ini->mfEnumSections(nullptr, SectionProc, &sections);

    CFramedWindow* w = new CFramedWindow(0, 0, 640, 480, "Fuzz", true);
    for (const std::string& s : sections)
    {
        const char* n = s.c_str();
        CMessageReceiver* made[] = { MakeImage(n), MakeEdit(n), MakeKeyBinder(n), MakeCheckBox(n), MakeTable(n),
                                     MakeList(n), MakeLabel(n), MakeOptionRow(n), MakeSlider(n), MakeButton(n),
                                     MakeStandardButton(n) };
        // A negative result means the window refused the control and it still belongs to this
        // loop; otherwise the window owns it.
        for (CMessageReceiver* c : made)
            if (w->mfAddChild(c) < 0)
                Discard(c);
        delete MakeWindow(n);
        // These pointers can be null, as Discard clears the ones it deletes.
        if (gLastBuilt.mpTable)
        {
            gLastBuilt.mpTable->mfSetColumns({ 0, 50, -1 });
            gLastBuilt.mpTable->mfAddRow({ n, n, nullptr });
        }
        if (gLastBuilt.mpList)
            gLastBuilt.mpList->mfAddItem(n);
        if (gLastBuilt.mpOptionRow)
            gLastBuilt.mpOptionRow->mfAddItem(n);
    }
    // The size follows the text length, from 0 to 299 by 0 to 96, so empty areas occur too: 300
    // bytes give 0 by 9.
    auto* area = new CConsoleTextArea(10, 10, (int)(textSize % 300), (int)(textSize % 97));
    if (w->mfAddChild(area) < 0)
    {
        delete area;
        area = nullptr;
    }
    // The global is cleared before the delete, so nothing can reach the freed settings through it
    // while the window is opened, drawn and worked.
    gpInterfaceIni = nullptr;
    delete ini;
    int entry = gpDispatcher->mfOpen(w, true);
    // A refused window was not taken over, so it is deleted here.
    if (entry < 0)
    {
        delete w;
        return 0;
    }
    w->mfPrepare();
    if (area)
        area->mfAddLine(std::string((const char*)data, textSize).c_str());
    w->mfDraw();
    static const int keys[] = { 9, 27, 10, 1000, 1001, 1002, 1003, 8, 1009, 'a', '[', ';', 1017, 1031 };
    const uint8_t* p = end ? end + 1 : data + size;
    const uint8_t* stop = data + size;
    // An owned window closed by its input (Escape, its close spot) is gone.
    auto open = [&] { return gpDispatcher->mfWindow(entry) == w; };
    // Checked before every event because the previous one may have deleted the window, and the
    // default case draws it directly. One or two bytes left at the end are ignored.
    for (; p + 3 <= stop && open(); p += 3)
    {
        // Reaches 765 by 510, past the 640 by 480 window, so some events land outside it.
        int x = p[1] * 3, y = p[2] * 2;
        switch (p[0] % 6)
        {
        case 0: gpDispatcher->mfMouseMove(x, y); break;
        case 1: gpDispatcher->mfMouseDown(x, y, p[1] % 3); break;
        case 2: gpDispatcher->mfMouseUp(x, y, p[1] % 3); break;
        // The byte wraps round the 14 keys: 15 picks entry 1, which is 27, Escape.
        case 3: gpDispatcher->mfKey(keys[p[1] % (sizeof keys / sizeof *keys)], 0); break;
        case 4: gpDispatcher->mfChar(p[1]); break;
        default: w->mfDraw(); break;
        }
    }
    if (open())
        gpDispatcher->mfClose(entry);           // owned: deleted
    // The recorded controls belonged to the window and went with it; stale pointers here would
    // pass the null tests of the next input.
    memset(&gLastBuilt, 0, sizeof gLastBuilt);
    return 0;
}
