#pragma once
// Controls built from the sections of "Interface.ini", the screens' settings
// operations (engine settings, console variables and Yes/No rows) and the
// split of the render-device text.
#include <string>
#include <vector>

class CMessageReceiver;
class CImage;
class CEditLine;
class CKeyBinder;
class CCheckBox;
class CMultiColumnList;
class CListBox;
class CFramedWindow;
class CLabel;
class COptionRow;
class CSlider;
class CPushButton;

CImage*           MakeImage(const char* section);
CEditLine*        MakeEdit(const char* section);
CKeyBinder*       MakeKeyBinder(const char* section);
// A binder of a console command: its keys run the section's Text; Text
// and the caption Name default to the command.
CKeyBinder*       MakeCommandBinder(const char* section, const char* command);
CCheckBox*        MakeCheckBox(const char* section);
CMultiColumnList* MakeTable(const char* section);
CListBox*         MakeList(const char* section);
CFramedWindow*    MakeWindow(const char* section);
CLabel*           MakeLabel(const char* section);
COptionRow*       MakeOptionRow(const char* section);
CSlider*          MakeSlider(const char* section);
CPushButton*      MakeButton(const char* section);
CPushButton*      MakeStandardButton(const char* section);

// The last control each factory built.
struct SLastBuilt
{
    CImage*           mpImage;
    CEditLine*        mpEdit;
    CKeyBinder*       mpKeyBinder;
    CCheckBox*        mpCheckBox;
    CMultiColumnList* mpTable;
    CListBox*         mpList;
    CFramedWindow*    mpWindow;
    CLabel*           mpLabel;
    COptionRow*       mpOptionRow;
    CSlider*          mpSlider;
    CPushButton*      mpButton;
    CPushButton*      mpStandardButton;
};
extern SLastBuilt gLastBuilt;

// What the factories read, for the check of the shipped file: set a list
// and every factory call adds one record.
struct SFactoryRead
{
    std::string mSection;
    std::string mKind;
    bool        mbSectionFound = false;
    std::vector<std::string> mMissingKeys;
    int mnAction = -1;                  // key binders only
    CMessageReceiver* mpControl = nullptr;
};
extern std::vector<SFactoryRead>* gpFactoryReads;

// Engine settings: the key removed, then set; nothing saved.
void SetIniFromVariable(const char* section, const char* variable, const char* key);
void SetIniString(const char* section, const char* key, const char* text);
void SetIniInt(const char* section, const char* key, int value);
void SetIniFloat(const char* section, const char* key, float value);

// Rows of "Yes" (0) and "No" (1) and console variables.
void ShowVariableAsYesNo(COptionRow* row, const char* variable);
void ShowVariableAsNoYes(COptionRow* row, const char* variable);
void SetVariableFromRow(COptionRow* row, const char* variable);
void SetVariableFromRowInverted(COptionRow* row, const char* variable);

struct SRenderChoice
{
    int  mbDirect3D;
    char mszModule[32];
    char mszDevice[32];
};
// The video screen's current choice and the copy taken when it read the driver.
extern SRenderChoice gRenderChoice, gRenderChoiceSaved;

void SplitRenderDevice(const char* text, SRenderChoice* choice);
void ReadRenderDevice();
