#pragma once
// The application framework's basic types: the application object, runtime
// classes, message maps and message boxes. Windows live in Dialog.h.
#include <cstdint>

typedef int            BOOL;
typedef unsigned int   UINT;
typedef unsigned long  DWORD;
typedef uintptr_t      WPARAM;
typedef intptr_t       LPARAM;
typedef intptr_t       LRESULT;
typedef const char*    LPCTSTR;
typedef struct _GdkPixbuf* HICON; // the program's icons are pixbufs

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Messages and notifications the dialogs send.
enum : UINT
{
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_NOTIFY = 0x004E,
    WM_SETICON = 0x0080,
    WM_QUERYDRAGICON = 0x0037,
    WM_CLOSE = 0x0010,
};
enum : UINT
{
    BN_CLICKED = 0,
    EN_CHANGE = 0x0300,
    CBN_SELCHANGE = 1,
    NM_RELEASEDCAPTURE = (UINT)-16,
};
enum : UINT { SC_CLOSE = 0xF060 };
enum { ICON_SMALL = 0, ICON_BIG = 1 };
enum { IDOK = 1, IDCANCEL = 2 };

// Message box styles: the default answer is OK for all of them.
enum : UINT { MB_OK = 0, MB_ICONEXCLAMATION = 0x30, MB_ICONERROR = 0x10, MB_ICONINFORMATION = 0x40 };
// Window styles the sheet's Create is given.
enum : DWORD
{
    WS_POPUP = 0x80000000UL,
    WS_VISIBLE = 0x10000000UL,
    WS_CAPTION = 0x00C00000UL,
    WS_SYSMENU = 0x00080000UL,
    DS_MODALFRAME = 0x80UL,
};

struct NMHDR
{
    void* hwndFrom;
    UINT  idFrom;
    UINT  code;
};

struct CRuntimeClass
{
    const char* m_lpszClassName;
};

class CCmdTarget;
typedef void (CCmdTarget::*AFX_PMSG)();

// One row of a message map: the message, its notification code and the
// control ids it covers; the handler's form is the row's signature.
enum EAfxSig
{
    AfxSig_v,          // void ()
    AfxSig_notify,     // void (NMHDR*, LRESULT*)
    AfxSig_syscommand, // void (UINT, LPARAM)
    AfxSig_hicon,      // HICON ()
};
struct AFX_MSGMAP_ENTRY
{
    UINT     nMessage;
    UINT     nCode;
    UINT     nID;
    UINT     nLastID;
    EAfxSig  nSig;
    AFX_PMSG pfn;
};
struct AFX_MSGMAP
{
    const AFX_MSGMAP*       pBaseMap;
    const AFX_MSGMAP_ENTRY* lpEntries; // ends with a row of message 0
};

#define AFX_ENTRY_V(msg, code, id, last, fn) \
    {msg, code, id, last, AfxSig_v, static_cast<AFX_PMSG>(fn)}
#define ON_CONTROL_RANGE(code, id, last, fn) AFX_ENTRY_V(WM_COMMAND, code, id, last, fn)
#define ON_BN_CLICKED(id, fn) AFX_ENTRY_V(WM_COMMAND, BN_CLICKED, id, id, fn)
#define ON_EN_CHANGE(id, fn) AFX_ENTRY_V(WM_COMMAND, EN_CHANGE, id, id, fn)
#define ON_CBN_SELCHANGE(id, fn) AFX_ENTRY_V(WM_COMMAND, CBN_SELCHANGE, id, id, fn)
#define ON_NOTIFY(code, id, fn)                                   \
    {WM_NOTIFY, code, id, id, AfxSig_notify,                      \
     reinterpret_cast<AFX_PMSG>(static_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(fn))}
#define ON_WM_SYSCOMMAND(fn)                                      \
    {WM_SYSCOMMAND, 0, 0, 0, AfxSig_syscommand,                   \
     reinterpret_cast<AFX_PMSG>(static_cast<void (CCmdTarget::*)(UINT, LPARAM)>(fn))}
#define ON_WM_QUERYDRAGICON(fn)                                   \
    {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hicon,                     \
     reinterpret_cast<AFX_PMSG>(static_cast<HICON (CCmdTarget::*)()>(fn))}
#define END_MESSAGE_MAP_ENTRY {0, 0, 0, 0, AfxSig_v, nullptr}

class CCmdTarget
{
public:
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CCmdTarget() = default;
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // Finds the row for the message and calls its handler; false when no
    // row takes it.
    bool OnCmdMsg(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

class CWnd;

class CWinApp : public CCmdTarget
{
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();

    HICON LoadIcon(UINT id) const;

    CWnd* m_pMainWnd = nullptr;
    LPCTSTR m_pszAppName;
};

CWinApp* AfxGetApp();

// Under CI or NORVA_BUILD, or with no display open, the text goes to
// standard error and the default answer is taken; else a modal box asks.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK);

// Nothing to do here: kept for the start-up sequence.
void AfxEnableControlContainer();
BOOL Enable3dControlsStatic();

// Runs the application: opens the display (exit 1 with a message when it
// cannot), then calls InitInstance. The program's main calls it.
int AfxWinMain(int argc, char** argv);
void AfxDisplayOpened(); // the display is open: message boxes may show
