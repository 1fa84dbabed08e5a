// Setup: loads Norva.ini, runs the sheet, and ends.
#include "Setup/SetupApp.h"
#include "Setup/AllControlsSheet.h"
#include "Shared/Basic/IniFile.h"

CSetupApp::CSetupApp() : CWinApp(nullptr) {}

BOOL CSetupApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControlsStatic();
    // Never freed: every page reaches it until the process ends.
    gpSetupIni = new CIniFile(gpSetupIniName, ';');
    CAllControlsSheet sheet("Quillbrook Setup", nullptr, 0);
    m_pMainWnd = &sheet;
    sheet.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
