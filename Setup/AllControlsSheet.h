/*
 * Declares the sheet that owns Setup's three pages and icon handle, and the About box opened from
 * its system menu. Message maps route Windows messages to the handlers.
 */
#pragma once
// Setup's property sheet with its three pages, and the About box.
#include "Setup/SetupPages.h"

class CAboutDialog : public CDialog
{
public:
    CAboutDialog();
    const AFX_MSGMAP* GetMessageMap() const override;
};

class CAllControlsSheet : public CPropertySheet
{
public:
    CAllControlsSheet(LPCTSTR caption, CWnd* parent = nullptr, UINT startPage = 0);
    const CRuntimeClass* GetRuntimeClass() const override;
    ~CAllControlsSheet() override;
    const AFX_MSGMAP* GetMessageMap() const override;
    BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const void* rect, CWnd* parent, UINT id,
                void* context) override;
    BOOL OnInitDialog() override;

    void  OnSysCommand(UINT id, LPARAM lParam);
    HICON OnQueryDragIcon();

    // Held as members because AddPage keeps pointers to them, so they must live as long as the
    // sheet.
    CVideoCtrlPage  mVideo;
    CSoundCtrlPage  mSound;
    CRenderCtrlPage mRender;
    HICON           mhIcon;
};
