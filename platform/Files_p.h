#pragma once
// Private to the file layer: what each backend (posix/, win32/) gives the portable half in Files.cpp. The
// portable half keeps the rules (the messages, the order of a save, when the old text goes back); the
// backends open, read, write, sync and rename.

#include "platform/Files.h"

#include <cstddef>
#include <cstdint>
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

[[noreturn]] void ThrowOpenError(std::string_view name, int error);
[[noreturn]] void ThrowCreateError(std::string_view name, int error);

} // namespace files

// An existing regular file, open for reading while others may only read it.
class TFileReaderPrivate {
public:
    virtual ~TFileReaderPrivate() = default;
    // Reads at most size bytes at offset into data: got is 0 where the file ends. False on an I/O error.
    virtual bool ReadAt(char* data, std::size_t size, std::uint64_t offset, std::size_t& got) = 0;

    std::uint64_t Size = 0;
};

// A save's files on one system: the target, locked, and the temporary file or, in place, the old text.
class TSafeSavePrivate {
public:
    virtual ~TSafeSavePrivate() = default;

    // Locks the target and prepares, deciding InPlace; throws EFCreateError.
    virtual void Prepare() = 0;
    virtual bool InPlace() const = 0;
    // Not in place: bytes written to the temporary file at offset at.
    virtual bool WriteTemporary(std::string_view bytes, std::uint64_t at) = 0;
    // In place: the old text kept and room made for size bytes at offset at, before the target changes.
    virtual bool Reserve(std::uint64_t at, std::size_t size) = 0;
    // In place: the target made to hold exactly text, durably.
    virtual bool Rewrite(std::string_view text) = 0;
    // Not in place: the temporary file, synced, takes the target's place.
    virtual bool Replace() = 0;
    // Once replaced: 0, or the error code of a folder that could not be synced.
    virtual int SyncFolder() noexcept = 0;
    // A rewrite in place that did not end: the old text goes back; anything else: nothing.
    virtual void Restore() noexcept = 0;
    // The full name of the backup copy while it holds the only whole old text, else "".
    virtual std::string OldTextKeptIn() const = 0;
    // Every file closed, the temporary file gone, the old text dropped; may come more than once.
    virtual void Discard() noexcept = 0;
};

namespace files {

// The backend's reader of a file, open; throws EFOpenError.
std::unique_ptr<TFileReaderPrivate> OpenReader(const std::string& name);
// The backend's save of a file, not yet prepared.
std::unique_ptr<TSafeSavePrivate> NewSave(const std::string& name);

} // namespace files
