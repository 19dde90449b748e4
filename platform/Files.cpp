// The portable part of the file layer: how a safe save begins, how it fails, and how it ends when it is
// not committed.
#include "platform/Files.h"

#include "platform/SysUtils.h"

TSafeSave::TSafeSave(std::string_view fileName) : FName(fileName)
{
    try {
        Prepare();
    } catch (...) {
        Discard();
        throw;
    }
}

TSafeSave::~TSafeSave()
{
    if (FInPlace && FTouched && !FCommitted && !FFailed)
        RestoreInPlace();
    Discard();
}

void TSafeSave::Fail()
{
    if (FInPlace && FTouched && !FCommitted)
        RestoreInPlace();
    const std::string kept = OldTextKeptIn();
    FOld = std::string();
    Discard();
    FFailed = true;
    if (kept.empty())
        throw EWriteError("Stream write error");
    throw EWriteError("Stream write error. The old text is kept in \"" + kept + "\"");
}
