#pragma once
// Line breaks made CR LF, the one rule for every text that comes in: a file as it is loaded, and a text
// set into the edit area.

#include "platform/CodePage.h"

#include <cstddef>
#include <string>
#include <string_view>

// Every CR LF, lone CR and lone LF made CR LF; a multi-byte character of the code page is taken whole, so
// a byte inside one is never a break. NUL bytes are kept.
std::string NormalizeLineBreaks(std::string_view text, const TCodePage& cp);
// The same in the system's code page.
std::string NormalizeLineBreaks(std::string_view text);
// The same on the string itself: its buffer is released as soon as the normalised copy exists.
void NormalizeLineBreaksOf(std::string& text, const TCodePage& cp);
// True when every line break is CR LF already, so that normalising would change nothing.
bool LineBreaksAreCrLf(std::string_view text, const TCodePage& cp);
// The LF bytes of a text, counted 16 at a time where the processor can. Where breaks are bytes, that is
// how many breaks it has once they are CR LF, but for its lone CRs.
std::size_t CountLineFeeds(std::string_view text);
