#pragma once
// Dialog data exchange: moving a control's text into a member and checking
// its range. The window side fills a CDataExchange with the control's text;
// a failure leaves its message in mpFailMessage and stops the exchange.
typedef int BOOL;

class CDataExchange
{
public:
    explicit CDataExchange(BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate) {}

    BOOL        m_bSaveAndValidate;
    int         mnFailId = 0;              // the control that failed, 0 when none
    const char* mpFailMessage = nullptr;   // its message, null when none

    void Fail(int id, const char* message);
    bool Failed() const { return mpFailMessage != nullptr; }
};

// Text to value, value to text. On a parse failure the member is untouched.
void DDX_Text(CDataExchange* dx, int id, const char* text, int& value);
void DDX_Text(CDataExchange* dx, int id, const char* text, float& value);
// Ranges: refuse a value outside lo..hi (a non-finite float included).
void DDV_MinMaxInt(CDataExchange* dx, int id, int value, int lo, int hi);
void DDV_MinMaxFloat(CDataExchange* dx, int id, float value, float lo, float hi);

// The text a control shows for a member.
const char* DDX_FormatInt(int value);
const char* DDX_FormatFloat(float value);
