#pragma once
// Private to the platform: what each backend provides to the portable part of the component library.

#include "platform/Controls.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace backend {

// The screen's logical resolution in pixels per inch.
int ScreenPixelsPerInch();
// The cell height in pixels of the font, as the layout's text height measures it.
int MeasureTextHeight(const TFont& font);
// The running executable's path.
std::string ExecutablePath();
// The generic error display, for a failure that is not of the program's own kind.
void ShowOtherFailure(const char* what);

} // namespace backend

// Runs code of the component library on behalf of an event or message of the window system. A failure
// never unwinds through the system's frames: an Exception goes to ShowFailure, anything else to the
// generic error display.
void HandleFailure(const std::exception_ptr& failure) noexcept;
template <class Fn> void Dispatch(Fn&& fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        HandleFailure(std::current_exception());
    }
}
