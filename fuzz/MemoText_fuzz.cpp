// The edit area's text model through a real memo on the offscreen platform: bytes in, the same bytes
// out, NUL bytes and all, line breaks made CR LF, in the code page of the run's locale.
#include "FuzzCheck.h"
#include "platform/StdCtrls.h"
#include "textfile/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One memo for the whole run: creating the widget costs far more than a text.
    static TMemo* const memo = new TMemo(nullptr);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FuzzCheck(memo->SetTextBuf(bytes), "the memo takes a small text");
    // A turn of the event loop, as the program takes after a load; without it posted events pile up.
    QCoreApplication::processEvents();
    const std::string expected = NormalizeLineBreaks(bytes);
    FuzzCheck(memo->GetText() == expected, "the memo gives back its bytes, line breaks made CR LF");
    FuzzCheck(memo->GetTextLen() == expected.size(), "GetTextLen is the text's length");
    return 0;
}
