// The portable half of the file layer: the messages, the reading of a whole file, and the order of a safe
// save: how it begins, takes its slices, ends, and fails.
#include "platform/Files.h"

#include "platform/Files_p.h"
#include "platform/Memory.h"
#include "platform/SysUtils.h"

#include <cstdio>

namespace files {

std::string TemporaryName()
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%012llx",
                  static_cast<unsigned long long>(TemporaryNameBits() & 0xFFFFFFFFFFFFu));
    return std::string(TemporaryPrefix) + digits;
}

void ThrowOpenError(std::string_view name, int error)
{
    throw EFOpenError("Cannot open file \"" + ExpandFileName(name) + "\". " + SysErrorMessage(error));
}

void ThrowCreateError(std::string_view name, int error)
{
    throw EFCreateError("Cannot create file \"" + ExpandFileName(name) + "\". " + SysErrorMessage(error));
}

} // namespace files

std::string_view ExtractFileName(std::string_view path)
{
    return path.substr(path.find_last_of(files::PathDelimiters) + 1);
}

std::string SysErrorMessage(int error)
{
    std::string text = files::SystemErrorText(error);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.'))
        text.pop_back();
    return text;
}

TFileReader::TFileReader(std::string_view fileName)
{
    const std::string name(fileName);
    if (name.find('\0') != std::string::npos)
        files::ThrowOpenError(fileName, files::InvalidNameError());
    d = std::make_unique<TFileReaderPrivate>(name);
}

TFileReader::~TFileReader() = default;

const TFileStamp& TFileReader::Stamp() const
{
    return d->Stamp;
}

std::optional<TFileStamp> FileStamp(std::string_view fileName)
{
    const std::string name(fileName);
    TFileStamp stamp;
    if (name.empty() || name.find('\0') != std::string::npos || !files::StampOf(name, stamp))
        return std::nullopt;
    return stamp;
}

std::uint64_t TFileReader::Size() const
{
    return d->Size;
}

std::string TFileReader::ReadAll()
{
    std::string data = BigString(static_cast<std::size_t>(d->Size));
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t got = 0;
        if (!d->ReadAt(data.data() + done, data.size() - done, done, got))
            throw EReadError("Stream read error");
        if (got == 0)
            break;
        done += got;
    }
    data.resize(done);
    return data;
}

TSafeSave::TSafeSave(std::string_view fileName)
    : FName(fileName), d(std::make_unique<TSafeSavePrivate>(FName))
{
    try {
        if (FName.find('\0') != std::string::npos)
            files::ThrowCreateError(FName, files::InvalidNameError());
        d->Prepare();
    } catch (...) {
        d->Discard();
        throw;
    }
}

TSafeSave::~TSafeSave()
{
    if (!FCommitted && !FFailed)
        d->Restore();
    d->Discard();
}

bool TSafeSave::InPlace() const
{
    return d->InPlace();
}

void TSafeSave::Write(std::string_view bytes)
{
    if (FFailed || FCommitted)
        Fail();
    if (bytes.empty())
        return;
    if (!(d->InPlace() ? d->WriteInPlace(bytes, FWritten) : d->WriteTemporary(bytes, FWritten)))
        Fail();
    FWritten += bytes.size();
}

void TSafeSave::Commit()
{
    if (FFailed || FCommitted)
        Fail();
    if (d->InPlace()) {
        if (!d->EndInPlace(FWritten))
            Fail();
        FCommitted = true;
        d->Discard();
        return;
    }
    if (!d->Replace())
        Fail();
    FCommitted = true;
    // The text is in place now: a folder that cannot be synced is reported as that, not as a lost file.
    if (const int error = d->SyncFolder()) {
        d->Discard();
        throw EWriteError("File \"" + ExpandFileName(FName) +
                          "\" holds the new text, but it may not be on disk yet. " + SysErrorMessage(error));
    }
    d->Discard();
}

void TSafeSave::Fail()
{
    if (!FCommitted)
        d->Restore();
    const std::string kept = d->OldTextKeptIn();
    d->Discard();
    FFailed = true;
    if (kept.empty())
        throw EWriteError("Stream write error");
    throw EWriteError("Stream write error. The old text is kept in \"" + kept + "\"");
}
