#pragma once
// Windows of the dialog framework over GTK 3: dialogs built from their
// templates, property pages and the property sheet that holds them.
#include "Platform/MFC/Afx.h"
#include "Platform/MFC/DataExchange.h"
#include <vector>

typedef struct _GtkWidget GtkWidget;
struct SDialogItem;
struct SDialogTemplate;

enum : UINT { MF_STRING = 0, MF_SEPARATOR = 0x800 };

// A window's menu: the sheet's system menu, behind its header bar button.
class CMenu
{
public:
    BOOL AppendMenu(UINT flags, UINT id = 0, LPCTSTR text = nullptr);

    GtkWidget* m_hMenu = nullptr;
    CWnd*      mpOwner = nullptr; // gets WM_SYSCOMMAND for the items
};

class CWnd : public CCmdTarget, public CDataExchangeControls
{
public:
    ~CWnd() override;

    // Builds the window; the sheet makes a top-level one.
    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const void* rect, CWnd* parent,
                        UINT id, void* context);
    virtual void DoDataExchange(CDataExchange* dx);
    virtual BOOL OnInitDialog();

    // Default handling of the window messages the maps may take.
    void  OnSysCommand(UINT id, LPARAM lParam);

    BOOL    UpdateData(BOOL saveAndValidate = TRUE);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    CMenu*  GetSystemMenu(BOOL revert);
    void    SetDlgItemText(int id, LPCTSTR text);
    GtkWidget* GetDlgItem(int id) const; // the control, null when none

    // The dialog's controls (CDataExchangeControls).
    const char* GetItemText(int id) override;
    void        SetItemText(int id, const char* text) override;
    void        LimitItemText(int id, int length) override;
    int         GetItemState(int id) override;
    void        SetItemState(int id, int state) override;

    GtkWidget* m_hWnd = nullptr;

    // One control built from a template item.
    struct SControl
    {
        const SDialogItem* mpItem;
        GtkWidget*         mpWidget;
        CWnd*              mpOwner;
    };
    std::vector<SControl*> mControls;
    bool mbFilling = false; // controls are being filled: no notifications
    CMenu mSystemMenu;

protected:
    // Builds the template's controls into the container.
    void mfBuildControls(const SDialogTemplate& dlg, GtkWidget* container);
    SControl* mfControl(int id) const;
    // Default handling of a system command.
    virtual void mfDefaultSysCommand(UINT id);
};

class CDialog : public CWnd
{
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : mnTemplate(templateId), mpParent(parent) {}
    virtual int DoModal();
    virtual void OnOK();
    virtual void OnCancel();

    UINT  mnTemplate;
    CWnd* mpParent;
};

class CPropertySheet;

class CPropertyPage : public CDialog
{
public:
    explicit CPropertyPage(UINT templateId) : CDialog(templateId) {}

    BOOL OnInitDialog() override;
    virtual BOOL OnApply();
    virtual BOOL OnKillActive();
    void OnOK() override;
    void SetModified(BOOL changed = TRUE);

    CPropertySheet* mpSheet = nullptr;
    GtkWidget*      mpHolder = nullptr; // the notebook's page, filled at first display
    bool            mbCreated = false;

    // Builds the controls and runs OnInitDialog, once.
    void mfCreatePage();
    // Puts the focus on the first control that takes it.
    void mfFocusFirst();
};

enum : DWORD { PSH_HASHELP = 0x200, PSH_USEHICON = 0x4, PSH_NOAPPLYNOW = 0x80 };
struct PROPSHEETHEADER
{
    DWORD dwFlags = PSH_HASHELP;
    HICON hIcon = nullptr;
    UINT  nStartPage = 0;
};

class CPropertySheet : public CWnd
{
public:
    CPropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT startPage = 0);

    void AddPage(CPropertyPage* page);
    int  DoModal();
    BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const void* rect, CWnd* parent, UINT id,
                void* context) override;
    BOOL OnInitDialog() override;

    int  GetActiveIndex() const;
    CPropertyPage* GetActivePage() const;
    BOOL SetActivePage(int index);

    // The buttons' work: validate the active page, apply every created page.
    bool mfApply();
    void mfPressOK();
    void mfPressCancel();
    void mfPressApply();
    void mfSetApplyEnabled(bool enabled);

    PROPSHEETHEADER m_psh;
    const char*     mpCaption;
    std::vector<CPropertyPage*> mPages;
    GtkWidget* mpNotebook = nullptr;
    GtkWidget* mpOK = nullptr;
    GtkWidget* mpCancel = nullptr;
    GtkWidget* mpApply = nullptr;
    int        mnResult = 0;         // IDOK or IDCANCEL once ended
    void*      mpLoop = nullptr;     // the modal run's main loop
    bool       mbBuilding = false;

protected:
    void mfBuildWindow(LPCTSTR caption, DWORD style);
    void mfEnd(int result);
    void mfDefaultSysCommand(UINT id) override;
};
