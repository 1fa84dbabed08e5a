#pragma once
// The common base of the DirectX wrappers, and the names of DirectX result
// codes for messages.
#include "Platform/Win32/COM.h"

class CDirectXWrapper
{
public:
    CDirectXWrapper() {}
    virtual ~CDirectXWrapper() {}

    // Returns the code unchanged; a code other than 0 sets the current
    // error name (DirectXErrorText) to its name, "DDERR_GENERIC" when the
    // table has none.
    static HRESULT DirectXErrorName(HRESULT code);
};

// The name of the last non-zero code given to DirectXErrorName.
extern const char* gpDirectXErrorName;
inline const char* DirectXErrorText() { return gpDirectXErrorName; }
// The number of codes the table names.
int DirectXErrorNameCount();
