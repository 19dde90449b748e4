// The portable half of the file layer: the messages, the reading of a whole file, and the order of a safe
// save: how it begins, takes its slices, ends, and fails.
#include "platform/Files.h"

#include "platform/Backend_p.h"
#include "platform/Charset_p.h"
#include "platform/CodePage.h"
#include "platform/Files_p.h"
#include "platform/Memory.h"
#include "platform/SysUtils.h"

#include <cstdio>

namespace {

// Reads whole files and runs safe saves, leaving the system's part to the private classes behind
// d. A save goes through Prepare in the constructor, then Write for each slice, then Commit, which
// either ends the rewrite in place or replaces the target. An error on the way goes to Fail, which
// restores the old file, cleans up and throws. FCommitted and FFailed record how the save ended,
// so that the destructor restores only an unfinished one. The free functions make the names of
// temporary and backup files and the texts of the messages.
constexpr std::uint64_t MarkBits = 0xFFFFFFFFFFFFu;

// A 64-bit mix in which every bit of x moves every bit of the result.
constexpr std::uint64_t Mix(std::uint64_t x)
{
    // Each step can be undone modulo 2^64, so two different values of x give different results.
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

std::string Hex12(std::uint64_t bits)
{
    // The mask leaves 48 bits, so the text is exactly 12 digits, zeros in front; IsTemporaryNameOf
    // relies on that width.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(bits & MarkBits));
    return digits;
}

} // namespace

namespace files {

std::string OwnText(std::string_view russian, std::string_view english,
                    std::initializer_list<std::string_view> subjects)
{
    std::string text = backend::AnsiFromUtf8(russian);
    // The Russian text is used only if it survives the trip through the code page and back
    // unchanged; otherwise the English one stands in.
    if (backend::DisplayName(text) != russian)
        text = english;
    std::size_t at = 0;
    for (std::string_view subject : subjects) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, subject);
        // The search goes on behind the inserted subject, so a "%s" inside a file name is not
        // taken for the next placeholder.
        at += subject.size();
    }
    return text;
}

std::string ReasonText(int error)
{
    // Own codes and the system's share one int, so an own code must not equal a system code that
    // can arrive here.
    switch (error) {
    case InUse:
        return OwnText("Файл занят другой программой", "The file is in use by another program");
    case NotRegular:
        return OwnText("Это не обычный файл, а канал, сокет или устройство",
                       "This is not a regular file but a pipe, socket or device");
    case ChangedWhileRead:
        return OwnText("Файл изменился, пока его читали", "The file changed while it was read");
    case Replaced:
        return OwnText("Другая программа заменила, переименовала или удалила файл, пока он сохранялся. "
                       "Текст не сохранён, сохраните его ещё раз",
                       "Another program replaced, renamed or removed the file while it was being saved. "
                       "The text is not saved; save it again");
    case Created:
        return OwnText(
            "Другая программа создала файл с этим именем, пока он сохранялся. Текст не сохранён",
            "Another program made a file of this name while it was being saved. The text is not saved");
    case NotWhole:
        return OwnText("Система не сообщает размер этого файла, и его нельзя прочитать целиком",
                       "The system gives no size for this file, so it cannot be read whole");
    case NoCopyBeside:
        return OwnText("Рядом с ним нельзя создать файл для надёжного сохранения",
                       "No file can be made beside it for a safe save");
    default:
        return SysErrorMessage(error);
    }
}

std::uint64_t FileMark(std::uint64_t volume, std::uint64_t index)
{
    // The volume is mixed before the index joins it: a plain XOR would give volume 1, index 2 the
    // same mark as volume 2, index 1.
    return Mix(Mix(volume) ^ index) & MarkBits;
}

std::string TemporaryName(std::uint64_t own, std::uint64_t replaced)
{
    return std::string(TemporaryPrefix) + Hex12(own) + Hex12(replaced);
}

bool IsTemporaryNameOf(std::string_view name, std::uint64_t mark)
{
    if (!name.starts_with(TemporaryPrefix) || name.size() != TemporaryPrefix.size() + 24)
        return false;
    const std::string_view digits = name.substr(TemporaryPrefix.size());
    const std::string mine = Hex12(mark);
    // The name matches by either half: the first 12 digits come from the own mark, the last 12
    // from that of the replaced file.
    return digits.substr(0, 12) == mine || digits.substr(12) == mine;
}

std::string BackupName(std::string_view name, std::size_t maxLength)
{
    if (name.size() + BackupSuffix.size() <= maxLength)
        return std::string(name).append(BackupSuffix);
    // FNV-1a over the whole name: two names that agree in all that is kept get different copies.
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    const std::string mark = "~" + Hex12(Mix(hash));
    // The mark takes 13 bytes, "~" and 12 digits. The subtraction is unsigned, so maxLength must
    // cover suffix and mark. With a limit of 255 and a 13-byte suffix, 229 bytes are left for the
    // name.
    const std::size_t room = maxLength - BackupSuffix.size() - mark.size();
    std::size_t kept = 0;
    const TCodePage& codePage = TCodePage::System();
    // Whole characters are kept, so the cut does not split a multibyte one.
    while (kept < name.size()) {
        const std::size_t next = kept + codePage.CharLength(name, kept);
        if (next > room)
            break;
        kept = next;
    }
    return std::string(name.substr(0, kept)).append(mark).append(BackupSuffix);
}

void ThrowOpenError(std::string_view name, int error)
{
    throw EFOpenError("Cannot open file \"" + ExpandFileName(name) + "\". " + ReasonText(error));
}

void ThrowCreateError(std::string_view name, int error, int systemError)
{
    std::string reason = ReasonText(error);
    // The system's own cause follows the general reason, as when no copy could be made beside the
    // file.
    if (systemError != 0)
        reason += ": " + SysErrorMessage(systemError);
    throw EFCreateError("Cannot create file \"" + ExpandFileName(name) + "\". " + reason);
}

void ThrowBackupLeft(std::string_view name, std::string_view backup)
{
    throw EFCreateError(
        "Cannot create file \"" + ExpandFileName(name) + "\". " +
        OwnText("Рядом с ним лежит \"%s\": копия его прежнего текста, которую оставило прерванное "
                "сохранение, и в ней не то, что в файле. Если файл цел, удалите копию; если нет, откройте "
                "копию и сохраните её текст под именем файла",
                "Beside it lies \"%s\": a copy of its old text that an interrupted save left, and it differs "
                "from the file. If the file is whole, delete the copy; if not, open the copy and save its "
                "text under the file's name",
                {backup}));
}

} // namespace files

std::string_view ExtractFileName(std::string_view path)
{
    // Without a delimiter the search gives npos, and npos + 1 wraps to 0: the whole path is
    // returned. A path ending in a delimiter gives "".
    return path.substr(path.find_last_of(files::PathDelimiters) + 1);
}

std::string SysErrorMessage(int error)
{
    std::string text = files::SystemErrorText(error);
    // The cast matters where char is signed: letters above 0x7F would be negative, count as below
    // '!' and be stripped.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.'))
        text.pop_back();
    return text;
}

TFileReader::TFileReader(std::string_view fileName)
{
    const std::string name(fileName);
    // A system call that takes a terminated string would stop at the NUL and open a file of a
    // shorter name.
    if (name.find('\0') != std::string::npos)
        files::ThrowOpenError(fileName, files::InvalidNameError());
    d = std::make_unique<TFileReaderPrivate>(name);
}

// Defined here because the header only declares TFileReaderPrivate, and unique_ptr needs the
// complete type to delete it.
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

std::string LeftBackup(std::string_view fileName)
{
    const std::string name(fileName);
    if (name.empty() || name.find('\0') != std::string::npos)
        return {};
    return files::LeftBackupOf(name);
}

std::uint64_t TFileReader::Size() const
{
    return d->Size;
}

std::string TFileReader::ReadAll(std::size_t spare)
{
    const auto size = static_cast<std::size_t>(d->Size);
    std::string data = BigString(size, spare);
    std::size_t done = 0;
    while (done < size) {
        std::size_t got = 0;
        if (!d->ReadAt(data.data() + done, size - done, done, got))
            throw EReadError("Stream read error");
        // A read may give less than asked, so the loop goes on; zero bytes mean the file has
        // shrunk. Opened at 100 bytes with 60 left, it returns 60.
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
    // The destructor does not run for an object whose constructor throws, so what Prepare had set
    // up is discarded here.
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
    // Fail has already restored the old file, and after a commit restoring would undo the save.
    // Discard may have run before, so it must bear a second call.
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
    // A save that has ended takes no more bytes; code 0 gives the message without a reason.
    if (FFailed || FCommitted)
        Fail(0);
    if (bytes.empty())
        return;
    // FWritten is the offset of this slice and moves on only after success; Fail does not return.
    if (const int error =
            d->InPlace() ? d->WriteInPlace(bytes, FWritten) : d->WriteTemporary(bytes, FWritten))
        Fail(error);
    FWritten += bytes.size();
}

void TSafeSave::Commit()
{
    if (FFailed || FCommitted)
        Fail(0);
    if (d->InPlace()) {
        if (const int error = d->EndInPlace(FWritten))
            Fail(error);
        // Set before the backup is dropped: if that fails, the exception must not lead the
        // destructor to put the old text back over the saved one.
        FCommitted = true;
        FStamp = d->SavedStamp();
        // Said, since the user sees the copy beside the file.
        const std::string backup = d->BackupPath();
        if (const int error = d->DropBackup()) {
            d->Discard();
            throw EWriteError(files::OwnText(
                "Файл \"%s\" сохранён, но копия его прежнего текста \"%s\" может остаться рядом: её не "
                "удалось удалить (%s). Её можно удалить; следующее сохранение файла тоже её удалит",
                "File \"%s\" is saved, but the copy of its old text \"%s\" may stay beside it: it could "
                "not be removed (%s). It may be deleted; the next save of the file removes it as well",
                {ExpandFileName(FName), backup, SysErrorMessage(error)}));
        }
        d->Discard();
        return;
    }
    // Up to here the target has not been replaced, so a failure can still go through Fail and
    // leave the old file.
    if (const int error = d->Replace())
        Fail(error);
    FCommitted = true;
    FStamp = d->SavedStamp();
    // The text is in place now: a folder that cannot be synced is reported as that, not as a lost file.
    if (const int error = d->SyncFolder()) {
        d->Discard();
        throw EWriteError("File \"" + ExpandFileName(FName) +
                          "\" holds the new text, but it may not be on disk yet. " + SysErrorMessage(error));
    }
    d->Discard();
}

void TSafeSave::Fail(int error)
{
    // Restore comes first, as its outcome decides whether the old text has to be reported as kept
    // elsewhere; that is asked before Discard cleans up.
    if (!FCommitted)
        d->Restore();
    const std::string kept = d->OldTextKeptIn();
    d->Discard();
    // Set before the throw, so that the destructor does not restore a second time and later calls
    // of Write or Commit are refused.
    FFailed = true;
    std::string message = "Stream write error";
    if (error != 0)
        message += ". " + files::ReasonText(error);
    if (!kept.empty())
        message += ". The old text is kept in \"" + kept + "\"";
    throw EWriteError(message);
}
