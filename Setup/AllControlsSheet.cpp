// Setup's sheet: its pages, the icon and the About entry of its system menu.
#include "Setup/AllControlsSheet.h"
#include "Platform/MFC/Resource.h"
#include "Setup/Resource.h"

// ---------------------------------------------------------------- About box
CAboutDialog::CAboutDialog() : CDialog(IDD_ABOUTBOX) {}

// The table has no entries of its own, so messages pass on to the CDialog map it is chained to.
const AFX_MSGMAP* CAboutDialog::GetMessageMap() const
{
    static const AFX_MSGMAP_ENTRY entries[] = {END_MESSAGE_MAP_ENTRY};
    static const AFX_MSGMAP map = {CDialog::GetMessageMap(), entries};
    return &map;
}

// ---------------------------------------------------------------- sheet
static const CRuntimeClass gSheetClass = {"CAllControlsSheet"};

// The sheet's icon needs both PSH_USEHICON and hIcon set before the sheet is created. Pages appear
// in the order added, so startPage 1 opens Render, although mSound is declared before mRender.
CAllControlsSheet::CAllControlsSheet(LPCTSTR caption, CWnd* parent, UINT startPage)
    : CPropertySheet(caption, parent, startPage)
{
    mhIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
    m_psh.dwFlags &= ~PSH_HASHELP;
    m_psh.dwFlags |= PSH_USEHICON;
    m_psh.hIcon = mhIcon;
    AddPage(&mVideo);
    AddPage(&mRender);
    AddPage(&mSound);
}

const CRuntimeClass* CAllControlsSheet::GetRuntimeClass() const { return &gSheetClass; }
CAllControlsSheet::~CAllControlsSheet() = default;

// Messages without an entry here go on to CPropertySheet's map.
const AFX_MSGMAP* CAllControlsSheet::GetMessageMap() const
{
    static const AFX_MSGMAP_ENTRY entries[] = {
        ON_WM_SYSCOMMAND(&CAllControlsSheet::OnSysCommand),
        ON_WM_QUERYDRAGICON(&CAllControlsSheet::OnQueryDragIcon),
        END_MESSAGE_MAP_ENTRY,
    };
    static const AFX_MSGMAP map = {CPropertySheet::GetMessageMap(), entries};
    return &map;
}

// The style passed in is ignored and a fixed one used.
BOOL CAllControlsSheet::Create(LPCTSTR className, LPCTSTR windowName, DWORD, const void* rect, CWnd* parent,
                               UINT id, void* context)
{
    return CPropertySheet::Create(className, windowName, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                  rect, parent, id, context);
}

BOOL CAllControlsSheet::OnInitDialog()
{
    // FALSE asks for this window's own copy of the system menu, which may be changed.
    if (CMenu* menu = GetSystemMenu(FALSE))
    {
        const char* about = AfxFindString(IDS_ABOUTBOX);
        // Without the text neither the entry nor its separator is added.
        if (about && *about)
        {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SendMessage(WM_SETICON, ICON_BIG, (LPARAM)mhIcon);
    SendMessage(WM_SETICON, ICON_SMALL, (LPARAM)mhIcon);
    return CPropertySheet::OnInitDialog();
}

void CAllControlsSheet::OnSysCommand(UINT id, LPARAM lParam)
{
    // Windows uses the low four bits of a system command itself, so they are masked off: 0x12
    // counts as 0x10, the About id. Everything else must reach the base class, or Move and Close
    // would stop working.
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
    {
        CAboutDialog about;
        about.DoModal();
    }
    else
        CPropertySheet::OnSysCommand(id, lParam);
}

HICON CAllControlsSheet::OnQueryDragIcon()
{
    return mhIcon;
}
