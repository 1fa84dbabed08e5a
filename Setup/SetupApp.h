#pragma once
// The Setup program's application object.
#include "Platform/MFC/Afx.h"

class CSetupApp : public CWinApp
{
public:
    CSetupApp();
    BOOL InitInstance() override;
};
