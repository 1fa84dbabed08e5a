#pragma once
// Setup's three property pages. Each reads its keys into its members when
// it is first shown, and writes them back and saves the file on apply.
#include "Platform/MFC/Dialog.h"
#include "Setup/SetupKeys.h"

class CVideoCtrlPage : public CPropertyPage
{
public:
    CVideoCtrlPage();
    const CRuntimeClass* GetRuntimeClass() const override;
    ~CVideoCtrlPage() override;
    const AFX_MSGMAP* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnApply() override;

    void OnSelchangeSubsystem();
    void OnChange();

    SVideoKeys mKeys;
};

class CRenderCtrlPage : public CPropertyPage
{
public:
    CRenderCtrlPage();
    const CRuntimeClass* GetRuntimeClass() const override;
    ~CRenderCtrlPage() override;
    const AFX_MSGMAP* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnApply() override;

    void OnChange();

    SRenderKeys mKeys;
};

class CSoundCtrlPage : public CPropertyPage
{
public:
    CSoundCtrlPage();
    const CRuntimeClass* GetRuntimeClass() const override;
    ~CSoundCtrlPage() override;
    const AFX_MSGMAP* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnApply() override;

    void OnChange();
    void OnReleasedCapture(NMHDR* header, LRESULT* result);

    SSoundKeys mKeys;
};

// Saves the settings after a page wrote its keys; a file that cannot be
// written is reported, and the apply fails so the sheet stays open.
BOOL SetupApplySave();
