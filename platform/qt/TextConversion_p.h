#pragma once
// Private to the Qt backend: the one seam between bytes and QString. The code page's bytes (the memo's
// text, file names, failure messages) go through DecodeAnsi and EncodeAnsi: any byte string without NUL
// decodes and encodes back to exactly the same bytes, valid or not. The program's own UTF-8 (the
// layout's strings, captions, the title) goes through FromUtf8 and ToUtf8.

#include "platform/CodePage.h"

#include <string>
#include <string_view>

#include <QString>
#include <QStringView>

// Bytes of the code page -> text. A byte that does not decode maps to the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF: bytes below 0x80 always decode in the sets of a locale), which no valid text holds.
// Characters Qt's text classes would take for a break (U+2029, U+FDD0, U+FDD1) and any lone surrogate
// are escaped the same way, byte by byte, so they come back unchanged. CR and LF decode to themselves.
QString DecodeAnsi(std::string_view bytes, const TCodePage& cp = TCodePage::System());

// Text -> bytes: the exact inverse of DecodeAnsi for everything DecodeAnsi produces; U+DC00 + byte gives
// the byte back. A character the code page cannot hold is written as '?'.
std::string EncodeAnsi(QStringView text, const TCodePage& cp = TCodePage::System());

// Typed or pasted text made fit for the code page: every character the code page cannot hold becomes
// '?', and so does every lone surrogate (escapes included) and U+2029, U+FDD0, U+FDD1. In UTF-8 every
// other character stays.
QString FitToCodePage(QStringView text, const TCodePage& cp = TCodePage::System());

// A name or message as the user is shown it: bytes that do not decode, control characters, line and
// paragraph separators and invisible format characters (bidirectional overrides, zero-width marks) are
// written as \xHH, a byte each, so nothing is hidden and no two names of different bytes look alike
// unless one holds a backslash followed by such digits.
QString ShowBytes(std::string_view bytes, const TCodePage& cp = TCodePage::System());
// The same for text that DecodeAnsi gave.
QString ShowDecoded(QStringView text, const TCodePage& cp = TCodePage::System());

// Where text stops being what the code page can hold exactly: the index of the first character it has no
// bytes for, or of the first lone surrogate; -1 when EncodeAnsi gives every character its own bytes.
qsizetype FirstUnencodable(QStringView text, const TCodePage& cp = TCodePage::System());

// The program's own UTF-8 text and back; a byte that does not decode becomes U+FFFD.
QString FromUtf8(std::string_view text);
std::string ToUtf8(QStringView text);
