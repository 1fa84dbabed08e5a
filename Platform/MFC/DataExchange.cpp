// Parsing and range checks of the dialog data exchange.
#include "Platform/MFC/DataExchange.h"
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Moves values between a dialog's controls and variables, reading the controls when
// m_bSaveAndValidate is set and filling them otherwise. Each DDX call notes its control through
// Begin, and a DDV check blames the control noted last, so it belongs right after its DDX call.
// The first failure ends the exchange: later calls change neither variables nor controls.
static char gMessage[128];
static char gFormatted[32];

void CDataExchange::Fail(const char* message)
{
    if (Failed())
        return;
    // Just the pointer to the message is kept, so the text must outlive the exchange. gMessage
    // does, because the range checks stop writing to it after a failure.
    mnFailId = m_idLastControl;
    mpFailMessage = message;
}

// Starts the exchange of a control; false when an earlier one failed.
static bool Begin(CDataExchange* dx, int id)
{
    if (dx->Failed())
        return false;
    dx->m_idLastControl = id;
    return true;
}

static bool OnlySpaces(const char* p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return !*p;
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    if (!Begin(dx, id))
        return;
    if (dx->m_bSaveAndValidate)
        value = dx->m_pDlgWnd->GetItemState(id);
    else
    {
        // The valid states are 0 to 2. The value is a reference, so the caller's variable is
        // corrected as well.
        if (value < 0 || value > 2)
            value = 0;
        dx->m_pDlgWnd->SetItemState(id, value);
    }
}

// Passes the state through unchanged both ways, without the range correction of DDX_Check.
static void ExchangeState(CDataExchange* dx, int id, int& value)
{
    if (!Begin(dx, id))
        return;
    if (dx->m_bSaveAndValidate)
        value = dx->m_pDlgWnd->GetItemState(id);
    else
        dx->m_pDlgWnd->SetItemState(id, value);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) { ExchangeState(dx, id, index); }
void DDX_Radio(CDataExchange* dx, int firstId, int& index) { ExchangeState(dx, firstId, index); }
void DDX_Slider(CDataExchange* dx, int id, int& position) { ExchangeState(dx, id, position); }

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    if (!Begin(dx, id))
        return;
    if (!dx->m_bSaveAndValidate)
    {
        dx->m_pDlgWnd->SetItemText(id, DDX_FormatInt(value));
        return;
    }
    const char* text = dx->m_pDlgWnd->GetItemText(id);
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    long long n = strtoll(text, &end, 10);
    // "12 " passes, while "12a" and an empty text fail. "3000000000" fits a long long but not an
    // int and fails too. The variable then keeps its old value.
    if (end == text || !OnlySpaces(end) || errno == ERANGE || n < INT_MIN || n > INT_MAX)
    {
        dx->Fail("Please enter an integer.");
        return;
    }
    value = (int)n;
}

void DDX_Text(CDataExchange* dx, int id, float& value)
{
    if (!Begin(dx, id))
        return;
    if (!dx->m_bSaveAndValidate)
    {
        dx->m_pDlgWnd->SetItemText(id, DDX_FormatFloat(value));
        return;
    }
    const char* text = dx->m_pDlgWnd->GetItemText(id);
    char* end = nullptr;
    double d = strtod(text, &end);
    // strtod also reads "inf" and "nan", which isfinite refuses. The limit lies just below the
    // largest float, so the cast cannot overflow.
    if (end == text || !OnlySpaces(end) || !std::isfinite(d) || std::fabs(d) > 3.4e38)
    {
        dx->Fail("Please enter a number.");
        return;
    }
    value = (float)d;
}

void DDX_Text(CDataExchange* dx, int id, char* value, int size)
{
    if (!Begin(dx, id))
        return;
    if (!dx->m_bSaveAndValidate)
    {
        // The size counts the terminator, so 32 allows 31 characters; it must be at least 1.
        dx->m_pDlgWnd->LimitItemText(id, size - 1);
        dx->m_pDlgWnd->SetItemText(id, value);
        return;
    }
    const char* text = dx->m_pDlgWnd->GetItemText(id);
    size_t n = strlen(text);
    // Text that is too long is cut without a failure.
    if (n > (size_t)size - 1)
        n = (size_t)size - 1;
    memcpy(value, text, n);
    value[n] = 0;
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int lo, int hi)
{
    // Both bounds are allowed: with 1 to 10, 10 passes and 11 fails. The DDX call has already
    // stored the value by then, and a failure does not restore the old one.
    if (!dx->m_bSaveAndValidate || dx->Failed() || (value >= lo && value <= hi))
        return;
    snprintf(gMessage, sizeof(gMessage), "Please enter an integer between %d and %d.", lo, hi);
    dx->Fail(gMessage);
}

void DDV_MinMaxFloat(CDataExchange* dx, float value, float lo, float hi)
{
    // Written so that NaN fails as well.
    if (!dx->m_bSaveAndValidate || dx->Failed() || (value >= lo && value <= hi))
        return;
    snprintf(gMessage, sizeof(gMessage), "Please enter a number between %g and %g.", (double)lo, (double)hi);
    dx->Fail(gMessage);
}

// The result shares one buffer with DDX_FormatFloat and lasts until the next call of either.
const char* DDX_FormatInt(int value)
{
    snprintf(gFormatted, sizeof(gFormatted), "%d", value);
    return gFormatted;
}

const char* DDX_FormatFloat(float value)
{
    // Keeps six significant digits: 0.1f shows as 0.1, but 1234567 shows as 1.23457e+06 and reads
    // back as 1234570.
    snprintf(gFormatted, sizeof(gFormatted), "%g", (double)value);
    return gFormatted;
}
