#pragma once
// Private to the Win32 backend: <windows.h> beside the component library's headers. Its MulDiv is
// renamed here, so that the library's own (the same rule, platform/Controls.h) is the one in scope.

#define MulDiv Win32MulDiv
#include <windows.h>
#undef MulDiv

#include <optional>
#include <string>
#include <string_view>

// Text of a code page (CP_ACP, CP_UTF8) as UTF-16 and back; what does not convert is left to the
// system's default handling.
std::wstring WideFrom(UINT codePage, std::string_view text);
std::string NarrowFrom(UINT codePage, std::wstring_view text);
// The text in the ANSI code page exactly, each character as itself (no best fit, no default character);
// nothing where the code page lacks one of them.
std::optional<std::string> AnsiExactly(std::wstring_view text);
// The text in the ANSI code page with "?" for each character it lacks: one for a surrogate pair too.
std::string AnsiKeepingToCodePage(std::wstring_view text);
