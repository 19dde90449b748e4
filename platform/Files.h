#pragma once
// File access as the program needs it: names made absolute for messages, the system's error texts, a
// whole-file reader that lets others only read, and a save that never loses the old file.
//
//   ExpandFileName   lexical absolute path for failure messages
//   SysErrorMessage  the system's text for an errno value
//   TFileReader      open an existing file shared for reading, read it whole
//   TSafeSave        write a file under an exclusive lock; the old text survives every failure and kill
//
// Described below as on Linux (platform/posix/). On Windows (platform/win32/) the share modes of the opens
// stand for the locks, error codes are GetLastError's, the system walks the names, the temporary file
// replaces the target through ReplaceFileW, which keeps its attributes and security, and a rewrite in
// place keeps the old text in memory only.

#include <cstdint>
#include <string>
#include <string_view>

// The name made absolute against the current directory without asking the file system: no symlink is
// resolved and nothing must exist; "." and ".." segments and repeated slashes are folded. An empty name,
// or one that cannot be made absolute, gives "".
std::string ExpandFileName(std::string_view name);

// The system's message for an error code (errno; on Windows a GetLastError code) in the user's language,
// trailing spaces, control characters and full stops removed.
std::string SysErrorMessage(int error);

// An existing regular file opened for reading while others may only read it: an OFD read lock is held
// until the reader is destroyed, so the open is refused while another process holds a write lock. A
// directory, FIFO, socket or device is refused before it is opened, nothing ever blocks; links are
// followed under the same guard as a save's. Failures throw EFOpenError
// "Cannot open file "<full path>". <system text>".
class TFileReader {
public:
    explicit TFileReader(std::string_view fileName);
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    // The file's size when it was opened.
    std::uint64_t Size() const { return FSize; }
    // The file from its first byte, at most Size() bytes: fewer when it shrank meanwhile, never what was
    // added after the open. An I/O error throws EReadError.
    std::string ReadAll();

private:
#ifdef _WIN32
    void* FHandle = nullptr; // a HANDLE
#else
    int FHandle = -1;
#endif
    std::uint64_t FSize = 0;
};

// Saving a file so that neither a failure nor a kill of the process destroys the old text. The constructor
// takes the exclusive lock and prepares; Write adds bytes; Commit puts the new text in place. Destroyed
// without Commit, no temporary file stays and the old file is as it was. Temporary files that killed
// saves left in the folder go with the next save there, unless a live save holds them locked.
//
// Normally the text goes to a temporary file in the target's folder that gets the target's mode, owner,
// group and extended attributes, and is renamed over the target. Where a rename would change what others
// rely on (more hard links, owner or attributes that cannot be kept) the target itself is rewritten: the
// old text is first written and synced to "<name>.fayly-backup" beside it, its space is reserved, and the
// backup goes again once the new text is synced. A symlink stays a symlink; the file it points to gets
// the text. Names are walked one part at a time: in a sticky folder that others may write, a link or a
// file that belongs neither to the user nor to the folder's owner is refused, and nothing that is not a
// regular file is ever opened. The file must be readable as well as writable.
//
// The constructor throws EFCreateError "Cannot create file "<full path>". <system text>": the file cannot
// be written or created, no temporary file or backup copy can be made beside it, or another process holds
// any lock on it. Write and Commit throw EWriteError: "Stream write error" while the old file is as it
// was, with "The old text is kept in ..." added where it could not be written back; another text once
// the new text is in place but may not be on disk.
class TSafeSave {
public:
    explicit TSafeSave(std::string_view fileName);
    ~TSafeSave();
    TSafeSave(const TSafeSave&) = delete;
    TSafeSave& operator=(const TSafeSave&) = delete;

    // Appends bytes; every byte is written or EWriteError is thrown. Written in place, a failure needs the
    // old content written back, so write the whole text in one call there; otherwise a text may come in
    // slices.
    void Write(std::string_view bytes);
    // Makes the written text the file's content, durably. A failure before the text is in place leaves the
    // old file as it was.
    void Commit();

    // True when the target itself is rewritten rather than replaced.
    bool InPlace() const { return FInPlace; }

private:
#ifdef _WIN32
    void Prepare();
    unsigned long CreateTemporary(); // 0 or the GetLastError code
    void DropTemporary() noexcept;
    void KeepOldContent();
    void RestoreInPlace() noexcept;
    std::string OldTextKeptIn() const;
    [[noreturn]] void Fail();
    void Discard() noexcept;

    std::string FName;
    std::string FFullName;       // made absolute, for the W functions that replace it
    std::string FTempName;       // in the target's folder, empty when there is none
    void* FTarget = nullptr;     // the target, opened without sharing (a HANDLE)
    void* FTemp = nullptr;       // the temporary file, opened without sharing (a HANDLE)
    bool FCreatedTarget = false; // the target did not exist: the open made it, and it goes again
    bool FInPlace = false;
    bool FCommitted = false;
    bool FFailed = false;
    std::uint64_t FWritten = 0;
    std::string FOld;      // in place: the file as it was, put back when the rewrite fails
    bool FTouched = false; // in place: FOld holds the old content, a failure puts it back
#else
    void Prepare();
    int CreateTemporary(unsigned mode);
    void DropTemporary() noexcept;
    int KeepOldContent();
    void PrepareBackup();
    void WriteBackup();
    void RestoreInPlace() noexcept;
    std::string OldTextKeptIn() const;
    bool KeepMetadata();
    [[noreturn]] void Fail();
    void Discard() noexcept;

    std::string FName;
    std::string FTempName;        // in the target's folder, empty when there is none
    std::string FBaseName;        // the final target's name within its folder
    std::string FFolderPath;      // the final target's folder, for messages
    int FFolder = -1;             // the final target's folder
    bool FFolderSyncable = false; // the folder could be opened for reading, so it can be synced
    int FTarget = -1;             // the existing target, locked
    int FTemp = -1;               // the temporary file, locked; in place, the backup copy
    bool FInPlace = false;
    bool FCommitted = false;
    bool FFailed = false;
    bool FSignalsHeld = false; // SIGTERM, SIGHUP and SIGINT wait until the save has ended
    std::uint64_t FWritten = 0;
    std::uint64_t FFlushed = 0; // written bytes whose writeback has been started
    std::string FOld;           // in place: the file as it was, put back when the rewrite fails
    bool FTouched = false;      // in place: FOld holds the old content
    std::string FBackupName;    // in place: the backup copy's name beside the target
    bool FBackupMade = false;   // the backup copy holds the old text, synced, under its name
    bool FTorn = false;         // the target may hold neither text whole: only the backup has the old
    bool FTargetExists = false;
    unsigned FTargetMode = 0; // permission and set-id bits of the existing target
#endif
};
