#pragma once
// Dialog data exchange: moving members to and from a dialog's controls, and
// checking their ranges. A failure keeps the first failed control and its
// message and stops the rest of the exchange.
#include "Platform/MFC/Afx.h"

// What the exchange needs of a dialog's controls, by control id.
class CDataExchangeControls
{
public:
    virtual ~CDataExchangeControls() = default;
    virtual const char* GetItemText(int id) = 0;
    virtual void        SetItemText(int id, const char* text) = 0;
    virtual void        LimitItemText(int id, int length) = 0;
    // A check box's state (0, 1, 2 mixed), a list's selection, the checked
    // button of the radio group that starts at id (-1: none), a trackbar's
    // position.
    virtual int         GetItemState(int id) = 0;
    virtual void        SetItemState(int id, int state) = 0;
};

class CDataExchange
{
public:
    CDataExchange(CDataExchangeControls* dlg, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}

    BOOL                   m_bSaveAndValidate;
    CDataExchangeControls* m_pDlgWnd;
    int                    m_idLastControl = 0;
    int                    mnFailId = 0;            // the control that failed, 0 when none
    const char*            mpFailMessage = nullptr; // its message, null when none

    void Fail(const char* message);
    bool Failed() const { return mpFailMessage != nullptr; }
};

void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_Radio(CDataExchange* dx, int firstId, int& index);
void DDX_Slider(CDataExchange* dx, int id, int& position);
// Texts: a whole-text parse; on a failure the member is untouched.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
// A text member of size bytes; the box takes at most size - 1 characters.
void DDX_Text(CDataExchange* dx, int id, char* value, int size);
// Ranges of the last exchanged control: a value outside lo..hi fails (a
// non-finite float included).
void DDV_MinMaxInt(CDataExchange* dx, int value, int lo, int hi);
void DDV_MinMaxFloat(CDataExchange* dx, float value, float lo, float hi);

// The text a box shows for a member: decimal, or six significant digits.
const char* DDX_FormatInt(int value);
const char* DDX_FormatFloat(float value);
