#pragma once
// Moving text between a file and the edit area. A file is plain bytes of the system's code page; on load
// every line break becomes CR LF, on save the edit area's text is written byte for byte.

#include "platform/Files.h"
#include "platform/LineBreaks.h"
#include "platform/StdCtrls.h"

#include <string_view>

// What a load found.
struct TLoadedFile {
    TFileStamp Stamp;      // the file as it was read
    bool HoldsNul = false; // it holds a NUL byte, so it is no plain text in the code page
    bool CutAtNul = false; // the memo shows it only up to its first NUL (TMemo::KeepsNul is false)
};

// Replaces the memo's text with the file's, line breaks made CR LF; a text equal to the memo's leaves the
// memo untouched. Either way the memo's text is then unmodified. Throws EFOpenError when the file cannot
// be opened (nothing else has happened), and EInvalidOperation "Text exceeds memo capacity". The memo
// redraws again on every path.
TLoadedFile LoadTextFile(TMemo* memo, std::string_view fileName);

// Writes the memo's text to the file exactly, replacing it; the memo's text is then unmodified. Gives the
// stamp of the file written, taken from it. Throws EFCreateError when the file cannot be created (it stays
// as it was) and EWriteError: "Stream write error. <reason>" keeps the old file, or says which backup copy
// holds its text; a failure once the new text is in place says so.
TFileStamp SaveTextFile(TMemo* memo, std::string_view fileName);
