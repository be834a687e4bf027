// The parts of the Win32 backend that need no device: our DCB and the system's, field by
// field; which errors of a transfer mean that the device has gone; the system's text as UTF-8.
// Kept apart from the backend so tests can check every value.
#pragma once

// The device layer's names first: <windows.h> turns some of them into macros.
#include "CommDevice.h"

#include <windows.h>
// The device layer's calls of these names are its own; the system's are called by their A names.
#undef CreateFile
#undef FormatMessage

#include <string>
#include <string_view>

DCB ToWin32Dcb(const CommDcb& dcb);
CommDcb FromWin32Dcb(const DCB& dcb);

// Whether a read or write that failed with this code failed because the device is gone (a USB
// adapter pulled out): the handle is then dead and must be closed.
bool IsHangUpError(DWORD code);

// The text, in the given code page (CP_ACP: the system's ANSI code page), as UTF-8.
std::string CodePageToUtf8(std::string_view text, UINT codePage);
// The system's UTF-16 text (the W calls' and the registry's) as UTF-8.
std::string WideToUtf8(std::wstring_view wide);
