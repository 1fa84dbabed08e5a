// Interface.ini factories and the screens' settings operations.
#include "Engine/Client/Interface/Factories.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/KeyBinder.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/MenuScreens.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/Event.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

// Builds interface controls from sections of the interface ini file and carries settings between
// option rows, variables and the profile. Each factory reads its keys through a CSectionReader,
// creates the control and passes it to mfBuilt, which notes it in gLastBuilt and, when
// gpFactoryReads is set, in a record of the call. Absent keys, or an absent ini file, give the
// defaults written in the factory. The last part splits the renderer's device name into the module
// and device kept in gRenderChoice.
SLastBuilt gLastBuilt;
// Null unless a caller supplies a list; while it is set, each factory call appends one record of
// what it read.
std::vector<SFactoryRead>* gpFactoryReads;
// Both are zeroed until ReadRenderDevice fills them with the same values.
SRenderChoice gRenderChoice, gRenderChoiceSaved;

enum
{
    // Two values at the limit multiply to 2^30, which still fits a 32-bit int.
    COORD_LIMIT = 32768,    // no layout product of positions and sizes overflows
};

namespace {

// One factory call: reads keys of its section and notes what was missing.
class CSectionReader
{
public:
    // The section name is kept as a pointer, so it must outlive the reader. A null name is read as
    // an empty one.
    CSectionReader(const char* section, const char* kind) : mpSection(section ? section : "")
    {
        if (gpFactoryReads)
        {
            gpFactoryReads->emplace_back();
            // This points into the vector, and a later emplace_back may move the records. One
            // reader must be finished with before the next is made, so a factory must not call
            // another while its own reader is in use.
            mpRead = &gpFactoryReads->back();
            mpRead->mSection = mpSection;
            mpRead->mKind = kind;
            mpRead->mbSectionFound = gpInterfaceIni && gpInterfaceIni->mfFindSection(mpSection);
        }
    }
    int mfInt(const char* key, int def)
    {
        mfNote(key);
        return gpInterfaceIni ? gpInterfaceIni->mfGetInt(mpSection, key, def) : def;
    }
    // Cuts values to the limit on both sides: 40000 becomes 32768 and -40000 becomes -32768.
    int mfCoord(const char* key, int def)
    {
        int v = mfInt(key, def);
        return v < -COORD_LIMIT ? -COORD_LIMIT : v > COORD_LIMIT ? COORD_LIMIT : v;
    }
    // Sizes get the same upper limit, but a negative one becomes 0.
    int mfSize(const char* key, int def)
    {
        int v = mfCoord(key, def);
        return v < 0 ? 0 : v;
    }
    // The result belongs to the ini file or is def itself, so the factories copy it at once into a
    // string or a buffer.
    const char* mfText(const char* key, const char* def)
    {
        mfNote(key);
        if (!gpInterfaceIni)
            return def;
        // A key written with nothing after '=' is an empty text, not a missing one.
        const char* v = nullptr;
        if (gpInterfaceIni->mfFindKey(mpSection, key, &v, nullptr))
            return v ? v : "";
        return def;
    }
    // Hands back the same pointer. The slot in last is overwritten without freeing the control
    // noted there before, so it is a note and not an owner.
    template <class T> T* mfBuilt(T* control, T*& last)
    {
        last = control;
        if (mpRead)
            mpRead->mpControl = control;
        return control;
    }
    SFactoryRead* mpRead = nullptr;

private:
    void mfNote(const char* key)
    {
        if (!mpRead)
            return;
        const char* v = nullptr;
        int n = 0;
        // Without an ini file every key asked for counts as missing, even though the caller gets a
        // usable default.
        if (!gpInterfaceIni || !gpInterfaceIni->mfFindKey(mpSection, key, &v, &n))
            mpRead->mMissingKeys.push_back(key);
    }
    const char* mpSection;
};

} // namespace

CImage* MakeImage(const char* section)
{
    CSectionReader r(section, "image");
    char effector[52];
    CopyBounded(effector, sizeof effector, r.mfText("Effector", "White"));
    int ex = r.mfCoord("EX", 0), ey = r.mfCoord("EY", 0), ew = r.mfSize("EW", 64), eh = r.mfSize("EH", 64);
    // One whole number serves all four colour components, so a missing EC gives 1, 1, 1, 1.
    float c = (float)r.mfInt("EC", 1);
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0);
    SWndPicture picture;
    // Zeroed first, so that no field of the picture is left undefined whatever mfSet fills in.
    memset(&picture, 0, sizeof picture);
    picture.mfSet(effector, ex, ey, ew, eh, c, c, c, c);
    return r.mfBuilt(new CImage(x, y, picture), gLastBuilt.mpImage);
}

// Position and size fall back to 0, so a section without W and H gives an edit line of no size.
CEditLine* MakeEdit(const char* section)
{
    CSectionReader r(section, "edit");
    std::string text = r.mfText("Text", "None");
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), w = r.mfSize("W", 0), h = r.mfSize("H", 0);
    return r.mfBuilt(new CEditLine(x, y, w, h, text.c_str()), gLastBuilt.mpEdit);
}

CKeyBinder* MakeKeyBinder(const char* section)
{
    CSectionReader r(section, "keybinder");
    std::string text = r.mfText("Text", "None");
    std::string name = r.mfText("Name", "None");
    int action = r.mfInt("Action", 100);
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), h = r.mfSize("H", 0);
    // The action number is stored in the record as well, so that a reader of the log need not look
    // inside the control.
    if (r.mpRead)
        r.mpRead->mnAction = action;
    return r.mfBuilt(new CKeyBinder(x, y, h, action, name.c_str(), text.c_str(), ""), gLastBuilt.mpKeyBinder);
}

// The command must not be null: when Text or Name is missing, a std::string is built from it.
CKeyBinder* MakeCommandBinder(const char* section, const char* command)
{
    CSectionReader r(section, "keybinder");
    // The section's Text is the command bound (the given one by default).
    std::string text = r.mfText("Text", command);
    std::string name = r.mfText("Name", command);
    int action = r.mfInt("Action", 0);
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), h = r.mfSize("H", 0);
    // The record keeps the number from the section, although the binder's own action is replaced
    // by ACT_COMMAND below.
    if (r.mpRead)
        r.mpRead->mnAction = action;
    CKeyBinder* b = new CKeyBinder(x, y, h, action, name.c_str(), "", text.c_str());
    // Its keys run the command text itself.
    if (b->mpszCommand)
        FreeWndText(b->mpszCommand);
    b->mpszCommand = CopyWndText(text.c_str());
    b->mnAction = ACT_COMMAND;
    return r.mfBuilt(b, gLastBuilt.mpKeyBinder);
}

CCheckBox* MakeCheckBox(const char* section)
{
    CSectionReader r(section, "checkbox");
    std::string text = r.mfText("Text", "None");
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), w = r.mfSize("W", 0), h = r.mfSize("H", 0);
    return r.mfBuilt(new CCheckBox(x, y, w, h, text.c_str()), gLastBuilt.mpCheckBox);
}

CMultiColumnList* MakeTable(const char* section)
{
    CSectionReader r(section, "table");
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), w = r.mfSize("W", 0), h = r.mfSize("H", 0);
    return r.mfBuilt(new CMultiColumnList(x, y, w, h), gLastBuilt.mpTable);
}

CListBox* MakeList(const char* section)
{
    CSectionReader r(section, "list");
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), w = r.mfSize("W", 0), h = r.mfSize("H", 0);
    return r.mfBuilt(new CListBox(x, y, w, h), gLastBuilt.mpList);
}

CFramedWindow* MakeWindow(const char* section)
{
    CSectionReader r(section, "window");
    int x = r.mfCoord("X", 60), y = r.mfCoord("Y", 30), w = r.mfSize("W", 100), h = r.mfSize("H", 100);
    std::string text = r.mfText("Text", "None");
    // Any value other than 0 switches the flag on, and a missing key leaves it off.
    bool closeSpot = r.mfInt("CLOSED", 0) != 0;
    bool autoClose = r.mfInt("AutoClosed", 0) != 0;
    CFramedWindow* wnd = new CFramedWindow(x, y, w, h, text.c_str(), closeSpot);
    wnd->mbAutoClose = autoClose;
    return r.mfBuilt(wnd, gLastBuilt.mpWindow);
}

CLabel* MakeLabel(const char* section)
{
    CSectionReader r(section, "label");
    // Components as they stand: 255 is 255.0.
    SRGBA color = { (float)r.mfInt("R", 0), (float)r.mfInt("G", 0), (float)r.mfInt("B", 0), (float)r.mfInt("A", 1) };
    std::string text = r.mfText("Text", "None");
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), w = r.mfSize("W", 0), h = r.mfSize("H", 0);
    int font = r.mfInt("Font", 2);
    CLabel* label = new CLabel(x, y, text.c_str(), color, false);
    // The constructor takes neither font nor size, so both are applied afterwards.
    label->mnFont = font;
    label->mfSetSize(w, h);
    return r.mfBuilt(label, gLastBuilt.mpLabel);
}

COptionRow* MakeOptionRow(const char* section)
{
    CSectionReader r(section, "optionrow");
    int type = r.mfInt("Type", 0);
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), w = r.mfSize("W", 100);
    return r.mfBuilt(new COptionRow(x, y, w, type), gLastBuilt.mpOptionRow);
}

CSlider* MakeSlider(const char* section)
{
    CSectionReader r(section, "slider");
    // Range passes through mfCoord and so obeys the same limit as the positions.
    int range = r.mfCoord("Range", 10);
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), w = r.mfSize("W", 0);
    return r.mfBuilt(new CSlider(x, y, w, range), gLastBuilt.mpSlider);
}

// Serves both kinds of push button. The standard flag picks the kind noted in the record and goes
// on to the constructor, while last tells which slot of gLastBuilt to fill.
static CPushButton* MakePush(const char* section, int standard, CPushButton*& last)
{
    CSectionReader r(section, standard ? "standardbutton" : "button");
    int result = r.mfInt("MR", 0);
    std::string text = r.mfText("Text", "None");
    int x = r.mfCoord("X", 0), y = r.mfCoord("Y", 0), w = r.mfSize("W", 0), h = r.mfSize("H", 0);
    return r.mfBuilt(new CPushButton(x, y, w, h, text.c_str(), result, standard), last);
}

CPushButton* MakeButton(const char* section) { return MakePush(section, 0, gLastBuilt.mpButton); }
CPushButton* MakeStandardButton(const char* section) { return MakePush(section, 1, gLastBuilt.mpStandardButton); }

// --- settings ---

void SetIniString(const char* section, const char* key, const char* text)
{
    // Without a profile the setting is silently dropped, and this holds for the three writers
    // below too, since they all end here.
    if (!gpProfile)
        return;
    // The old entry is removed before the new one is written. A null text is stored as an empty
    // value, so the key still exists afterwards.
    gpProfile->mfRemoveKey(section, key);
    gpProfile->mfSetString(section, key, text ? text : "");
}

// The variable comes before the key here, whereas SetIniString takes the key second; both are
// plain strings, so the compiler will not notice a swap.
void SetIniFromVariable(const char* section, const char* variable, const char* key)
{
    SetIniString(section, key, GetVariableString(variable));
}

void SetIniInt(const char* section, const char* key, int value)
{
    char text[32];
    snprintf(text, sizeof text, "%i", value);
    SetIniString(section, key, text);
}

void SetIniFloat(const char* section, const char* key, float value)
{
    char text[64];
    // Six decimals are written, so 0.5 is stored as "0.500000". Even the largest float needs only
    // 39 digits before the point and fits the buffer.
    snprintf(text, sizeof text, "%f", value);
    SetIniString(section, key, text);
}

static void ShowVariable(COptionRow* row, const char* variable, bool yesWhenSet)
{
    if (!row)
        return;
    bool set = GetVariableValue(variable) != 0;
    // Item 0 is chosen when the variable's state matches yesWhenSet. A variable of 1 selects item
    // 0 in a Yes/No row and item 1 in a No/Yes row.
    int index = set == yesWhenSet ? 0 : 1;
    // A row without that item keeps its selection, so the items must be added before this is
    // called.
    if (row->mnItems > index)
        row->mnSelected = index;
}

// To write the choice back, a Yes/No row needs SetVariableFromRowInverted and a No/Yes row
// SetVariableFromRow; the wrong pairing would flip the setting.
void ShowVariableAsYesNo(COptionRow* row, const char* variable) { ShowVariable(row, variable, true); }
void ShowVariableAsNoYes(COptionRow* row, const char* variable) { ShowVariable(row, variable, false); }

void SetVariableFromRow(COptionRow* row, const char* variable)
{
    // The index itself becomes the value, so this also suits rows of more than two items: the
    // third item stores 2.
    if (row)
        SetVariableValue(variable, (float)row->mnSelected);
}

void SetVariableFromRowInverted(COptionRow* row, const char* variable)
{
    // Only the first item stores 1; any other selection stores 0.
    if (row)
        SetVariableValue(variable, row->mnSelected == 0 ? 1.0f : 0.0f);
}

// --- render device ---

void SplitRenderDevice(const char* text, SRenderChoice* choice)
{
    if (!choice)
        return;
    // Clearing also supplies the closing zero for the memcpy below. The text must not point into
    // choice, or it would be wiped before it is read.
    memset(choice, 0, sizeof *choice);
    if (!text)
        text = "";
    // The first dot divides the name, so "DrawGL.a.b" gives the module "DrawGL" and the device
    // "a.b". With no dot the whole text is the module and the device becomes "Auto".
    const char* dot = strchr(text, '.');
    size_t moduleLength = dot ? (size_t)(dot - text) : strlen(text);
    if (moduleLength > sizeof choice->mszModule - 1)
        moduleLength = sizeof choice->mszModule - 1;
    memcpy(choice->mszModule, text, moduleLength);
    CopyBounded(choice->mszDevice, sizeof choice->mszDevice, dot ? dot + 1 : "Auto");
    // Case is ignored and a known module keeps its spelling. Any other name, the empty one
    // included, is replaced by "DrawGL", so the module is always one of the two.
    if (!strcasecmp(choice->mszModule, "DrawD3D8"))
        choice->mbDirect3D = 1;
    else if (strcasecmp(choice->mszModule, "DrawGL"))
        CopyBounded(choice->mszModule, sizeof choice->mszModule, "DrawGL");
}

void ReadRenderDevice()
{
    // With no renderer the empty name yields "DrawGL" and "Auto".
    SplitRenderDevice(gpRender ? gpRender->mfGetDeviceName() : "", &gRenderChoice);
    // The structure holds its texts in arrays, so this is a full copy that later changes to
    // gRenderChoice do not touch.
    gRenderChoiceSaved = gRenderChoice;
}
