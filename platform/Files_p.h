#pragma once
// Private to the file layer: what each backend (posix/, win32/) gives the portable half in Files.cpp. The
// portable half keeps the rules (the messages, the order of a save, when the old text goes back); the
// backends open, read, write, sync and rename. Files.cpp defines TemporaryName and the Throw functions;
// everything else here is the backend's.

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

// What the name of a save's temporary file starts with; 12 hex digits follow.
inline constexpr std::string_view TemporaryPrefix = ".fayly-save-";
// Bits for a temporary file's name, others at each call.
std::uint64_t TemporaryNameBits();
// A name for a save's temporary file in the target's folder.
std::string TemporaryName();

// FileStamp's look-up: false where no file can be seen under the name.
bool StampOf(const std::string& name, TFileStamp& stamp);

// EFOpenError and EFCreateError: "Cannot open file "<full path>". <system text>" and the like.
[[noreturn]] void ThrowOpenError(std::string_view name, int error);
[[noreturn]] void ThrowCreateError(std::string_view name, int error);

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
    // Not in place: bytes written to the temporary file at offset at.
    bool WriteTemporary(std::string_view bytes, std::uint64_t at);
    // In place: the old text kept, room made for bytes at offset at, then the bytes written there.
    bool WriteInPlace(std::string_view bytes, std::uint64_t at);
    // In place: the target cut to size and synced.
    bool EndInPlace(std::uint64_t size);
    // Not in place: the temporary file, synced, takes the target's place.
    bool Replace();
    // Once replaced: 0, or the error code of a folder that could not be synced.
    int SyncFolder() noexcept;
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
