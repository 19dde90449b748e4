// The portable part of the file layer: how a safe save begins and how it ends when it is not committed.
#include "platform/Files.h"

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
