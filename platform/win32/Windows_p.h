#pragma once
// Private to the Win32 backend: <windows.h> beside the component library's headers. Its MulDiv is
// renamed here, so that the library's own (the same rule, platform/Controls.h) is the one in scope.

#define MulDiv Win32MulDiv
#include <windows.h>
#undef MulDiv
