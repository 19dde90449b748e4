#pragma once
// Private to the file layer: what each backend (posix/, win32/) gives the portable half in Files.cpp. The
// portable half keeps the rules (the messages, the order of a save, when the old text goes back); the
// backends open, read, write, sync and rename. Files.cpp defines TemporaryName and the Throw functions;
// everything else here is the backend's.

#include "platform/Files.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace files {

// The system's message for an error code, untrimmed.
std::string SystemErrorText(int error);
// The error code the system gives a name that holds a NUL.
int InvalidNameError();
// The characters a path's folders end at.
extern const std::string_view PathDelimiters;

// Reasons of fayly's own, where the system's text for its error code would mislead: negative, so that
// they never meet a system code. ReasonText gives each its sentence.
enum TOwnReason : int {
    InUse = -1,            // another program holds a lock on the file
    NotRegular = -2,       // a pipe, socket or device
    ChangedWhileRead = -3, // the file changed under its lock while its old text was read
    Replaced = -4,         // the name came to hold another file, or none, during the save
    Created = -5,          // a file of the name appeared during the save of a new one
    NotWhole = -6,         // the system gives no size for the file, so it cannot be read whole
    NoCopyBeside = -7,     // no file can be made beside the file for a safe save
};
// The sentence for a reason: fayly's own for a TOwnReason, else the system's text (SysErrorMessage).
std::string ReasonText(int error);
// A sentence of the program's own (UTF-8) in the system's code page: the Russian one where the code page
// holds it, else the English one. Each "%s" in it is replaced by the next of subjects, bytes of the code
// page (file names).
std::string OwnText(std::string_view russian, std::string_view english,
                    std::initializer_list<std::string_view> subjects = {});

// What the name of a save's temporary file starts with; 24 hex digits follow (TemporaryName).
inline constexpr std::string_view TemporaryPrefix = ".fayly-save-";
// Bits at random, others at each call.
std::uint64_t TemporaryNameBits();
// 48 bits that stand for one file (its volume and its number there) in temporary names.
std::uint64_t FileMark(std::uint64_t volume, std::uint64_t index);
// The name of a save's temporary file: the mark of the file made for it, then the mark of the file it is
// to replace (or the first again). A leftover is the save's own only where either mark is its own.
std::string TemporaryName(std::uint64_t own, std::uint64_t replaced);
// True when name has the form of TemporaryName and one of its marks is mark.
bool IsTemporaryNameOf(std::string_view name, std::uint64_t mark);
// What the name of a backup copy ends with.
inline constexpr std::string_view BackupSuffix = ".fayly-backup";
// The backup copy's name for a file's name within its folder, at most maxLength bytes: the name and the
// suffix, or where that is too long a shorter name, cut at a character, with a mark of the whole name.
std::string BackupName(std::string_view name, std::size_t maxLength);

// LeftBackup's look-up, for a name without a NUL.
std::string LeftBackupOf(const std::string& name);
// FileStamp's look-up: false where no file can be seen under the name.
bool StampOf(const std::string& name, TFileStamp& stamp);

// EFOpenError and EFCreateError: "Cannot open file "<full path>". <reason>" and the like; with a system
// error as well, "<reason>: <system text>".
[[noreturn]] void ThrowOpenError(std::string_view name, int error);
[[noreturn]] void ThrowCreateError(std::string_view name, int error, int systemError = 0);
// The save refused while a backup copy beside the file holds other bytes than the file: what it is and
// what to do.
[[noreturn]] void ThrowBackupLeft(std::string_view name, std::string_view backup);

} // namespace files

// An existing regular file, open for reading while others may only read it. Made by the backend, which
// opens it or throws EFOpenError, and closes it again.
class TFileReaderPrivate {
public:
    explicit TFileReaderPrivate(const std::string& name);
    ~TFileReaderPrivate();
    TFileReaderPrivate(const TFileReaderPrivate&) = delete;
    TFileReaderPrivate& operator=(const TFileReaderPrivate&) = delete;

    // Reads at most size bytes at offset into data: got is 0 where the file ends. False on an I/O error.
    bool ReadAt(char* data, std::size_t size, std::uint64_t offset, std::size_t& got);

    std::uint64_t Size = 0;
    TFileStamp Stamp;
    std::intptr_t Handle = -1; // the system's descriptor or handle of the open file
};

// A save's files on one system: the target, locked, and the temporary file or, in place, the old text.
// The operations are the portable half's; what they work on is the backend's (TFiles).
class TSafeSavePrivate {
public:
    explicit TSafeSavePrivate(std::string name);
    ~TSafeSavePrivate();
    TSafeSavePrivate(const TSafeSavePrivate&) = delete;
    TSafeSavePrivate& operator=(const TSafeSavePrivate&) = delete;

    // Locks the target and prepares, deciding InPlace; throws EFCreateError.
    void Prepare();
    bool InPlace() const;
    // Each of these gives 0, or the error code (the system's or a TOwnReason) of its failure.
    // Not in place: bytes written to the temporary file at offset at.
    int WriteTemporary(std::string_view bytes, std::uint64_t at);
    // In place: the old text kept, room made for bytes at offset at, then the bytes written there.
    int WriteInPlace(std::string_view bytes, std::uint64_t at);
    // In place: the target cut to size and synced, and still at its name.
    int EndInPlace(std::uint64_t size);
    // Not in place: the temporary file, synced, takes the target's place, the target still at its name.
    int Replace();
    // Once replaced: 0, or the error code of a folder that could not be synced.
    int SyncFolder() noexcept;
    // Once rewritten in place: the backup copy removed, durably; 0 or the error code.
    int DropBackup() noexcept;
    // The full name of the backup copy, while there is one.
    std::string BackupPath() const;
    // Once the text is in place, before Discard: the stamp of the file that now holds it.
    TFileStamp SavedStamp() const;
    // A rewrite in place that did not end: the old text goes back; anything else: nothing.
    void Restore() noexcept;
    // The full name of the backup copy while it holds the only whole old text, else "".
    std::string OldTextKeptIn() const;
    // Every file closed, the temporary file gone, the old text dropped; may come more than once.
    void Discard() noexcept;

    struct TFiles; // the backend's handles, names and old text

private:
    std::unique_ptr<TFiles> f;
};
