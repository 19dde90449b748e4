#pragma once
// File access as the program needs it: names made absolute for messages, the system's error texts, a
// whole-file reader that lets others only read, and a save that never loses the old file.
//
//   ExpandFileName   absolute path for failure messages
//   ExtractFileName  the last part of a path
//   SysErrorMessage  the system's text for an error code
//   TFileStamp       which file a name leads to and which version of it: to see another program's change
//   TFileReader      open an existing file shared for reading, read it whole
//   TSafeSave        write a file under an exclusive lock; the old text survives every failure and kill
//   LeftBackup       the backup copy an interrupted save left beside a file
//
// The rules are written once (Files.cpp); each backend does the system's part behind Files_p.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TFileReaderPrivate;
class TSafeSavePrivate;

// The name made absolute against the current directory, "." and ".." segments and repeated separators
// folded; nothing must exist. An empty name, or one that cannot be made absolute, gives "".
std::string ExpandFileName(std::string_view name);

// What follows the last folder separator of path: the whole path where there is none.
std::string_view ExtractFileName(std::string_view path);

// The system's message for one of its error codes in the user's language, trailing spaces, control
// characters and full stops removed.
std::string SysErrorMessage(int error);

// One version of one file: the file itself (its volume and its number there), its size, and when its
// content and its status last changed. Another program's write or replace of the file changes it.
struct TFileStamp {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    std::uint64_t Size = 0;
    std::int64_t Written = 0; // the content's last change, in the system's ticks
    std::int64_t Changed = 0; // the status's last change, where the system keeps one
    bool operator==(const TFileStamp&) const = default;
};

// The stamp of the file the name leads to now, links followed; nothing where no file can be seen there.
std::optional<TFileStamp> FileStamp(std::string_view fileName);

// The full name of a backup copy that an interrupted save left beside the file (beside the file a symlink
// leads to) and that holds other bytes than the file: the next save of the file is refused while it is
// there. "" where there is none, it holds what the file holds, or it was marked as no longer needed.
std::string LeftBackup(std::string_view fileName);

// An existing regular file opened for reading while others may only read it: the share is held until the
// reader is destroyed, so the open is refused while another process writes it. A folder, pipe, socket or
// device is refused, nothing ever blocks; links are followed under the same guard as a save's. Failures
// throw EFOpenError "Cannot open file "<full path>". <system text>".
class TFileReader {
public:
    explicit TFileReader(std::string_view fileName);
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    // The file's size when it was opened.
    std::uint64_t Size() const;
    // The file's stamp when it was opened.
    const TFileStamp& Stamp() const;
    // The file from its first byte, at most Size() bytes: fewer when it shrank meanwhile, never what was
    // added after the open; with room for spare bytes more, so that what takes the text can grow it in
    // place. An I/O error throws EReadError.
    std::string ReadAll(std::size_t spare = 0);

private:
    std::unique_ptr<TFileReaderPrivate> d;
};

// Saving a file so that neither a failure nor a kill of the process destroys the old text. The constructor
// takes the exclusive lock and prepares; Write adds bytes, a slice at a time; Commit puts the new text in
// place. Destroyed without Commit, no temporary file stays and the old file is as it was. Temporary files
// that killed saves left in the folder go with the next save there, unless a live save holds them.
//
// Normally the text goes to a temporary file in the target's folder that gets the target's mode, owner and
// attributes, and replaces the target. Where a replace would change what others rely on (more hard links,
// owner or attributes that cannot be kept) the target itself is rewritten: the old text is kept first (in
// memory, and where the system allows in "<name>.fayly-backup" beside it, synced), each slice's space is
// reserved before it is written, and the backup goes again once the new text is synced. A symlink stays a
// symlink; the file it points to gets the text. Where others may write a shared folder, a link or file that
// belongs neither to the user nor to the folder's owner is refused, and nothing that is not a regular file
// is ever opened. The file must be readable as well as writable.
//
// The constructor throws EFCreateError "Cannot create file "<full path>". <reason>": the file cannot be
// written or created, no temporary file or backup copy can be made beside it, another process holds it, or
// a backup copy beside it holds other bytes. Write and Commit throw EWriteError: "Stream write error.
// <reason>" while the old file is as it was (the name taken by another program meanwhile among the
// reasons), with "The old text is kept in ..." added where it could not be written back; another text
// once the new text is in place but may not be on disk, or its spent backup copy could not be removed.
class TSafeSave {
public:
    explicit TSafeSave(std::string_view fileName);
    ~TSafeSave();
    TSafeSave(const TSafeSave&) = delete;
    TSafeSave& operator=(const TSafeSave&) = delete;

    // Appends bytes; every byte is written or EWriteError is thrown. In place, a slice that finds no room
    // fails before any of its bytes go in, and what the slices before it changed is put back.
    void Write(std::string_view bytes);
    // Makes the written text the file's content, durably. A failure before the text is in place leaves the
    // old file as it was.
    void Commit();

    // True when the target itself is rewritten rather than replaced.
    bool InPlace() const;
    // Once committed: the stamp of the file that holds the new text, taken from it, not by its name, so
    // that another program's replace right after the save is not taken for this one.
    const TFileStamp& Stamp() const { return FStamp; }

private:
    [[noreturn]] void Fail(int error);

    std::string FName;
    std::unique_ptr<TSafeSavePrivate> d;
    std::uint64_t FWritten = 0;
    bool FCommitted = false;
    TFileStamp FStamp;
    bool FFailed = false;
};
