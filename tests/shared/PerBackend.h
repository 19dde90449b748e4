#pragma once
// What the test bodies that both builds run (tests/shared/) take from each build: the few facts in which
// the backends differ, and the acts only a backend can do. Each build's own tests of the subject define
// them (tests/platform/ and tests/textfile/ on Linux, tests/win32/ on Windows).
#include "platform/StdCtrls.h"

#include <memory>

namespace shared {

// ---- The edit area (tests/platform/Memo_test.cpp, tests/win32/MemoText_test.cpp)

// Whether the edit area holds a NUL byte; the EDIT class ends its text at the first one.
extern const bool MemoKeepsNul;

// One character typed into the memo as the user types it.
void Type(TMemo& memo, char character);

// ---- Loads (tests/textfile/TextFile_test.cpp, tests/win32/TextFile_test.cpp)

// A memo whose painting the build can see: on Win32 it is on a shown form, so that painting is really
// turned off and on.
class TPaintedMemo {
public:
    virtual ~TPaintedMemo() = default;
    virtual TMemo& Memo() = 0;
    virtual bool Painting() const = 0;
};

std::unique_ptr<TPaintedMemo> PaintedMemo();

} // namespace shared
