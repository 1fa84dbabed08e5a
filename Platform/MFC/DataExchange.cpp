// Parsing and range checks of the dialog data exchange.
#include "Platform/MFC/DataExchange.h"
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

static char gMessage[128];
static char gFormatted[32];

void CDataExchange::Fail(int id, const char* message)
{
    if (Failed())
        return;
    mnFailId = id;
    mpFailMessage = message;
}

static bool OnlySpaces(const char* p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return !*p;
}

void DDX_Text(CDataExchange* dx, int id, const char* text, int& value)
{
    if (!dx->m_bSaveAndValidate || dx->Failed())
        return;
    char* end = nullptr;
    errno = 0;
    long long n = strtoll(text, &end, 10);
    if (end == text || !OnlySpaces(end) || errno == ERANGE || n < INT_MIN || n > INT_MAX)
    {
        dx->Fail(id, "Please enter an integer.");
        return;
    }
    value = (int)n;
}

void DDX_Text(CDataExchange* dx, int id, const char* text, float& value)
{
    if (!dx->m_bSaveAndValidate || dx->Failed())
        return;
    char* end = nullptr;
    double d = strtod(text, &end);
    if (end == text || !OnlySpaces(end) || !std::isfinite(d) || std::fabs(d) > 3.4e38)
    {
        dx->Fail(id, "Please enter a number.");
        return;
    }
    value = (float)d;
}

void DDV_MinMaxInt(CDataExchange* dx, int id, int value, int lo, int hi)
{
    if (!dx->m_bSaveAndValidate || dx->Failed() || (value >= lo && value <= hi))
        return;
    snprintf(gMessage, sizeof(gMessage), "Please enter an integer between %d and %d.", lo, hi);
    dx->Fail(id, gMessage);
}

void DDV_MinMaxFloat(CDataExchange* dx, int id, float value, float lo, float hi)
{
    // Written so that NaN fails as well.
    if (!dx->m_bSaveAndValidate || dx->Failed() || (value >= lo && value <= hi))
        return;
    snprintf(gMessage, sizeof(gMessage), "Please enter a number between %g and %g.", (double)lo, (double)hi);
    dx->Fail(id, gMessage);
}

const char* DDX_FormatInt(int value)
{
    snprintf(gFormatted, sizeof(gFormatted), "%d", value);
    return gFormatted;
}

const char* DDX_FormatFloat(float value)
{
    snprintf(gFormatted, sizeof(gFormatted), "%g", (double)value);
    return gFormatted;
}
