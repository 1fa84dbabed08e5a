// Setup's pages: key tables, controls and change notifications.
#include "Setup/SetupPages.h"
#include "Setup/Resource.h"
#include "Shared/Basic/IniFile.h"

// Connects the three pages to the key functions and to the shared settings object. On
// initialisation a page reads its keys into mKeys and pushes them to its controls; changes in the
// controls merely mark the page as modified. On apply the page writes mKeys into *gpSetupIni, and
// this function then saves the whole object, including what the other pages have put there. Both
// globals must be set before that.
BOOL SetupApplySave()
{
    if (SetupSave(*gpSetupIni, gpSetupIniName))
        return TRUE;
    AfxMessageBox("Can't write Norva.ini", MB_ICONERROR);
    return FALSE;
}

// Every page's change notifications: any control of the page.
#define ON_ANY_CHANGE(cls)                                    \
    ON_CONTROL_RANGE(BN_CLICKED, 1000, 1099, &cls::OnChange),  \
    ON_CONTROL_RANGE(CBN_SELCHANGE, 1000, 1099, &cls::OnChange), \
    ON_CONTROL_RANGE(EN_CHANGE, 1000, 1099, &cls::OnChange)

// ---------------------------------------------------------------- Video page
static const CRuntimeClass gVideoClass = {"CVideoCtrlPage"};

CVideoCtrlPage::CVideoCtrlPage() : CPropertyPage(IDD_VIDEO) {}
const CRuntimeClass* CVideoCtrlPage::GetRuntimeClass() const { return &gVideoClass; }
CVideoCtrlPage::~CVideoCtrlPage() = default;

// The entry for 1005 must stand before the general ones, whose range 1000..1099 also covers it:
// the first matching entry handles the message.
const AFX_MSGMAP* CVideoCtrlPage::GetMessageMap() const
{
    static const AFX_MSGMAP_ENTRY entries[] = {
        ON_CBN_SELCHANGE(1005, &CVideoCtrlPage::OnSelchangeSubsystem),
        ON_ANY_CHANGE(CVideoCtrlPage),
        END_MESSAGE_MAP_ENTRY,
    };
    static const AFX_MSGMAP map = {CPropertyPage::GetMessageMap(), entries};
    return &map;
}

// Serves both directions: UpdateData(FALSE) fills the controls from mKeys, and UpdateData(TRUE)
// takes them back with the range checks.
void CVideoCtrlPage::DoDataExchange(CDataExchange* dx)
{
    CPropertyPage::DoDataExchange(dx);
    VideoExchange(dx, mKeys);
}

// The keys must be read before UpdateData(FALSE), or the controls would show the values mKeys was
// constructed with.
BOOL CVideoCtrlPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    VideoReadKeys(*gpSetupIni, mKeys);
    UpdateData(FALSE);
    return TRUE;
}

// Puts the driver text remembered for the new subsystem into the edit box; mKeys itself changes at
// the next exchange. With no selection the box keeps its text. OnChange does not run for this
// message, so the page is marked modified here.
void CVideoCtrlPage::OnSelchangeSubsystem()
{
    int index = GetItemState(1005);
    if (index >= 0 && index <= 2)
        SetDlgItemText(1006, mKeys.msRemembered[index]);
    SetModified(TRUE);
}

void CVideoCtrlPage::OnChange() { SetModified(TRUE); }

// Writes mKeys as it stands, without an exchange of its own, so the controls must already have
// been taken over, which a property page does when it is left or applied. If saving fails, the new
// values stay in the settings object and the base class is not called.
BOOL CVideoCtrlPage::OnApply()
{
    VideoWriteKeys(*gpSetupIni, mKeys);
    if (!SetupApplySave())
        return FALSE;
    return CPropertyPage::OnApply();
}

// ---------------------------------------------------------------- Render page
static const CRuntimeClass gRenderClass = {"CRenderCtrlPage"};

CRenderCtrlPage::CRenderCtrlPage() : CPropertyPage(IDD_RENDER) {}
const CRuntimeClass* CRenderCtrlPage::GetRuntimeClass() const { return &gRenderClass; }
CRenderCtrlPage::~CRenderCtrlPage() = default;

const AFX_MSGMAP* CRenderCtrlPage::GetMessageMap() const
{
    static const AFX_MSGMAP_ENTRY entries[] = {
        ON_ANY_CHANGE(CRenderCtrlPage),
        END_MESSAGE_MAP_ENTRY,
    };
    static const AFX_MSGMAP map = {CPropertyPage::GetMessageMap(), entries};
    return &map;
}

void CRenderCtrlPage::DoDataExchange(CDataExchange* dx)
{
    CPropertyPage::DoDataExchange(dx);
    RenderExchange(dx, mKeys);
}

BOOL CRenderCtrlPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    RenderReadKeys(*gpSetupIni, mKeys);
    UpdateData(FALSE);
    return TRUE;
}

void CRenderCtrlPage::OnChange() { SetModified(TRUE); }

BOOL CRenderCtrlPage::OnApply()
{
    RenderWriteKeys(*gpSetupIni, mKeys);
    if (!SetupApplySave())
        return FALSE;
    return CPropertyPage::OnApply();
}

// ---------------------------------------------------------------- Sound page
static const CRuntimeClass gSoundClass = {"CSoundCtrlPage"};

CSoundCtrlPage::CSoundCtrlPage() : CPropertyPage(IDD_SOUND) {}
const CRuntimeClass* CSoundCtrlPage::GetRuntimeClass() const { return &gSoundClass; }
CSoundCtrlPage::~CSoundCtrlPage() = default;

// Trackbars announce the end of a drag through WM_NOTIFY, which the command entries in
// ON_ANY_CHANGE do not match, so the two volume sliders need entries of their own.
const AFX_MSGMAP* CSoundCtrlPage::GetMessageMap() const
{
    static const AFX_MSGMAP_ENTRY entries[] = {
        ON_NOTIFY(NM_RELEASEDCAPTURE, 1007, &CSoundCtrlPage::OnReleasedCapture),
        ON_NOTIFY(NM_RELEASEDCAPTURE, 1008, &CSoundCtrlPage::OnReleasedCapture),
        ON_ANY_CHANGE(CSoundCtrlPage),
        END_MESSAGE_MAP_ENTRY,
    };
    static const AFX_MSGMAP map = {CPropertyPage::GetMessageMap(), entries};
    return &map;
}

void CSoundCtrlPage::DoDataExchange(CDataExchange* dx)
{
    CPropertyPage::DoDataExchange(dx);
    SoundExchange(dx, mKeys);
}

BOOL CSoundCtrlPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    SoundReadKeys(*gpSetupIni, mKeys);
    // The trackbars keep 0..255 from their template.
    UpdateData(FALSE);
    return TRUE;
}

void CSoundCtrlPage::OnChange() { SetModified(TRUE); }

void CSoundCtrlPage::OnReleasedCapture(NMHDR*, LRESULT* result)
{
    SetModified(TRUE);
    *result = 0;
}

BOOL CSoundCtrlPage::OnApply()
{
    SoundWriteKeys(*gpSetupIni, mKeys);
    if (!SetupApplySave())
        return FALSE;
    return CPropertyPage::OnApply();
}
