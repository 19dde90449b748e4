// File access over Win32: the share modes of the opens stand for the locks, and a save goes through a
// temporary file that replaces the target (or, where a replace would change what others rely on, in place
// after the space is reserved), so that a failed save never costs the old file. Names are bytes of the
// ANSI code page, as the A functions take them; the W functions get them converted from it.
#include "platform/Files_p.h"
#include "platform/SysUtils.h"
#include "platform/win32/Windows_p.h"

#include <algorithm>
#include <cstdio>

namespace {

using files::TemporaryName;

// 0 where a call succeeded, else its GetLastError code (a write that moved nothing with none: a fault).
int ErrorOf(bool ok)
{
    if (ok)
        return 0;
    const DWORD error = GetLastError();
    return static_cast<int>(error != 0 ? error : ERROR_WRITE_FAULT);
}

// The most one ReadFile or WriteFile call moves.
constexpr std::size_t MaxTransfer = std::size_t{1} << 30;
// What a device, pipe or console gets: only disk files are read and saved.
constexpr DWORD NotADiskFile = ERROR_NOT_SUPPORTED;

[[noreturn]] void ThrowCreateError(std::string_view name, DWORD error)
{
    files::ThrowCreateError(name, static_cast<int>(error));
}

// CreateFileA's result with "none" as null.
HANDLE Opened(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

void Close(void*& handle) noexcept
{
    if (handle != nullptr)
        CloseHandle(handle);
    handle = nullptr;
}

// The name made absolute by the system, any length; empty when it cannot be.
std::string FullName(const std::string& name)
{
    std::string full(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameA(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return {};
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

OVERLAPPED At(std::uint64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

bool WriteAt(HANDLE file, std::string_view bytes, std::uint64_t offset)
{
    while (!bytes.empty()) {
        OVERLAPPED at = At(offset);
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), MaxTransfer));
        if (!WriteFile(file, bytes.data(), chunk, &written, &at) || written == 0)
            return false;
        bytes.remove_prefix(written);
        offset += written;
    }
    return true;
}

// Reads into [data, data + size) from offset; got tells how much, less where the file ends first.
bool ReadAt(HANDLE file, char* data, std::size_t size, std::uint64_t offset, std::size_t& got)
{
    got = 0;
    while (got < size) {
        OVERLAPPED at = At(offset + got);
        DWORD read = 0;
        const auto chunk = static_cast<DWORD>(std::min(size - got, MaxTransfer));
        if (!ReadFile(file, data + got, chunk, &read, &at))
            return GetLastError() == ERROR_HANDLE_EOF;
        if (read == 0)
            return true;
        got += read;
    }
    return true;
}

bool SetSize(HANDLE file, std::uint64_t size)
{
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

std::uint64_t SizeOf(HANDLE file, bool& ok)
{
    LARGE_INTEGER size{};
    ok = GetFileSizeEx(file, &size) != 0 && size.QuadPart >= 0;
    return ok ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// The file behind an open handle, as FileStamp tells files apart and versions of one file.
bool StampOfHandle(HANDLE file, TFileStamp& stamp)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return false;
    auto wide = [](DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; };
    stamp.Volume = info.dwVolumeSerialNumber;
    stamp.Index = wide(info.nFileIndexHigh, info.nFileIndexLow);
    stamp.Size = wide(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.Written = static_cast<std::int64_t>(
        wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    // The change time of the file's status, where the file system keeps one.
    FILE_BASIC_INFO basic{};
    stamp.Changed = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0
                        ? static_cast<std::int64_t>(basic.ChangeTime.QuadPart)
                        : 0;
    return true;
}

} // namespace

std::string ExpandFileName(std::string_view name)
{
    const std::string path(name);
    if (path.empty() || path.find('\0') != std::string::npos)
        return {};
    // The slot of a message holds MAX_PATH characters with the NUL: a longer name gives an empty slot.
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return {full, length};
}

namespace files {

const std::string_view PathDelimiters = "/\\";

std::string SystemErrorText(int error)
{
    char buffer[256];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(error), 0, buffer, sizeof buffer, nullptr);
    return {buffer, std::min<std::size_t>(length, sizeof buffer - 1)};
}

int InvalidNameError()
{
    return ERROR_INVALID_NAME;
}

std::uint64_t TemporaryNameBits()
{
    static std::uint64_t counter = 0;
    LARGE_INTEGER ticks{};
    QueryPerformanceCounter(&ticks);
    return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
           static_cast<std::uint64_t>(ticks.QuadPart) ^ (++counter * 0x9E3779B97F4A7C15u);
}

// Saves here keep the old text in memory only: no copy is ever left beside a file.
std::string LeftBackupOf(const std::string&)
{
    return {};
}

// Attributes only, shared with everyone: no save or read that holds the file open refuses this look.
bool StampOf(const std::string& name, TFileStamp& stamp)
{
    HANDLE file = Opened(CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file == nullptr)
        return false;
    const bool known = StampOfHandle(file, stamp);
    CloseHandle(file);
    return known;
}

} // namespace files

// The handle shares the file for reading only. Others may go on reading; nobody may write while the
// reader is open. A folder is refused by the open itself.
TFileReaderPrivate::TFileReaderPrivate(const std::string& name)
{
    HANDLE file = Opened(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file == nullptr)
        files::ThrowOpenError(name, static_cast<int>(GetLastError()));
    DWORD error = GetFileType(file) == FILE_TYPE_DISK ? 0 : NotADiskFile;
    bool sized = false;
    const std::uint64_t size = error == 0 ? SizeOf(file, sized) : 0;
    if (error == 0 && !sized)
        error = GetLastError();
    if (error == 0 && !StampOfHandle(file, Stamp))
        error = GetLastError();
    if (error != 0) {
        CloseHandle(file);
        files::ThrowOpenError(name, static_cast<int>(error));
    }
    Handle = reinterpret_cast<std::intptr_t>(file);
    Size = size;
}

TFileReaderPrivate::~TFileReaderPrivate()
{
    CloseHandle(reinterpret_cast<HANDLE>(Handle));
}

bool TFileReaderPrivate::ReadAt(char* data, std::size_t size, std::uint64_t offset, std::size_t& got)
{
    OVERLAPPED at = At(offset);
    DWORD read = 0;
    got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(Handle), data, static_cast<DWORD>(std::min(size, MaxTransfer)),
                  &read, &at))
        return GetLastError() == ERROR_HANDLE_EOF;
    got = read;
    return true;
}

// A save through a temporary file that replaces the target, or in place with the old text in memory.
struct TSafeSavePrivate::TFiles {
    DWORD CreateTemporary(); // 0 or the GetLastError code
    void DropTemporary() noexcept;
    bool KeepOldContent();

    std::string FName;
    std::string FFullName;       // made absolute, for the W functions that replace it
    std::string FTempName;       // in the target's folder, empty when there is none
    void* FTarget = nullptr;     // the target, opened without sharing
    void* FTemp = nullptr;       // the temporary file, opened without sharing
    bool FCreatedTarget = false; // the target did not exist: the open made it, and it goes again
    bool FInPlace = false;
    std::string FOld;      // in place: the file as it was, put back when the rewrite fails
    bool FTouched = false; // in place: FOld holds the old content, a failure puts it back
};

TSafeSavePrivate::TSafeSavePrivate(std::string name) : f(std::make_unique<TFiles>())
{
    f->FName = std::move(name);
}

TSafeSavePrivate::~TSafeSavePrivate() = default;

bool TSafeSavePrivate::InPlace() const
{
    return f->FInPlace;
}

int TSafeSavePrivate::SyncFolder() noexcept
{
    return 0;
}

// The old text lives only in memory here: there is no copy on disk to name.
std::string TSafeSavePrivate::OldTextKeptIn() const
{
    return {};
}

void TSafeSavePrivate::Prepare()
{
    // Opening the target for reading and writing, shared with nobody, asks the system whether it may be
    // written (a read-only file, a folder, no right to it) and whether anybody else holds it. A target
    // that does not exist is made by this open, and goes again with its handle unless the save completes.
    for (;;) {
        f->FTarget = Opened(CreateFileA(f->FName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (f->FTarget != nullptr)
            break;
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            ThrowCreateError(f->FName, error);
        f->FTarget =
            Opened(CreateFileA(f->FName.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (f->FTarget != nullptr) {
            f->FCreatedTarget = true;
            break;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) // else made meanwhile: open it
            ThrowCreateError(f->FName, error);
    }
    if (GetFileType(f->FTarget) != FILE_TYPE_DISK)
        ThrowCreateError(f->FName, NotADiskFile);
    f->FFullName = FullName(f->FName);
    if (f->FFullName.empty())
        ThrowCreateError(f->FName, GetLastError());

    if (f->FCreatedTarget) {
        if (const DWORD error = f->CreateTemporary())
            ThrowCreateError(f->FName, error);
        return;
    }
    // A replace would split hard links apart. Where no temporary file can be made, the target is
    // rewritten instead.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(f->FTarget, &info))
        ThrowCreateError(f->FName, GetLastError());
    // Windows' open refuses a read-only file already; Wine run by root opens it, so it is refused here.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        ThrowCreateError(f->FName, ERROR_ACCESS_DENIED);
    f->FInPlace = info.nNumberOfLinks > 1 || f->CreateTemporary() != 0;
    if (f->FInPlace)
        return;
    // The replace merges the target's attributes into the new file; they are given to it here as well,
    // where the system's replace keeps fewer (Wine keeps none). Where they cannot be kept, the target is
    // rewritten instead.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = info.dwFileAttributes & kept; // 0 changes nothing
    if (basic.FileAttributes != 0 &&
        !SetFileInformationByHandle(f->FTemp, FileBasicInfo, &basic, sizeof basic)) {
        f->DropTemporary();
        f->FInPlace = true;
    }
}

DWORD TSafeSavePrivate::TFiles::CreateTemporary()
{
    const std::string folder = FFullName.substr(0, FFullName.find_last_of("\\/") + 1);
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + TemporaryName(files::TemporaryNameBits(), files::TemporaryNameBits());
        // DELETE access: the replace moves this file by its name while the handle is gone.
        HANDLE file = Opened(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file != nullptr) {
            FTemp = file;
            FTempName = std::move(name);
            return 0;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return error;
    }
    return error;
}

void TSafeSavePrivate::TFiles::DropTemporary() noexcept
{
    Close(FTemp);
    if (!FTempName.empty())
        DeleteFileA(FTempName.c_str());
    FTempName.clear();
}

// A rewrite in place that failed half-way: the old bytes, kept in memory, go back where they were.
void TSafeSavePrivate::Restore() noexcept
{
    if (f->FInPlace && f->FTouched && WriteAt(f->FTarget, f->FOld, 0) && SetSize(f->FTarget, f->FOld.size()))
        FlushFileBuffers(f->FTarget);
}

// In place, the file as it was is read into memory before its first byte changes.
bool TSafeSavePrivate::TFiles::KeepOldContent()
{
    if (FTouched)
        return true;
    bool sized = false;
    const std::uint64_t size = SizeOf(FTarget, sized);
    if (!sized)
        return false;
    FOld.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    if (!ReadAt(FTarget, FOld.data(), FOld.size(), 0, got) || got != FOld.size())
        return false;
    FTouched = true;
    return true;
}

int TSafeSavePrivate::WriteTemporary(std::string_view bytes, std::uint64_t at)
{
    return ErrorOf(WriteAt(f->FTemp, bytes, at));
}

// The new extent is reserved before the first byte of the old text changes: a longer text lengthens the
// file first, so a full disk fails here with the old bytes as they were.
int TSafeSavePrivate::WriteInPlace(std::string_view bytes, std::uint64_t at)
{
    if (!f->KeepOldContent())
        return ErrorOf(false);
    const std::uint64_t end = at + bytes.size();
    return ErrorOf((end <= f->FOld.size() || SetSize(f->FTarget, end)) && WriteAt(f->FTarget, bytes, at));
}

int TSafeSavePrivate::EndInPlace(std::uint64_t size)
{
    // An empty text writes nothing, yet the truncation changes the file.
    return ErrorOf(f->KeepOldContent() && SetSize(f->FTarget, size) && FlushFileBuffers(f->FTarget));
}

int TSafeSavePrivate::Replace()
{
    if (!FlushFileBuffers(f->FTemp))
        return ErrorOf(false);
    const std::wstring temp = WideFrom(CP_ACP, f->FTempName);
    const std::wstring target = WideFrom(CP_ACP, f->FFullName);
    if (temp.empty() || target.empty())
        return ERROR_INVALID_NAME;
    // Replacing opens both files again, and neither handle shares them: both are closed first. The
    // target made for the check goes with its handle; the temporary file then takes its name.
    Close(f->FTemp);
    Close(f->FTarget);
    const bool replaced = f->FCreatedTarget
                              ? MoveFileExW(temp.c_str(), target.c_str(),
                                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
                              : ReplaceFileW(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr) != 0;
    if (!replaced)
        return ErrorOf(false);
    f->FTempName.clear();
    return 0;
}

// The replace closed both handles: the file is looked at again by its name.
TFileStamp TSafeSavePrivate::SavedStamp() const
{
    TFileStamp stamp;
    return files::StampOf(f->FFullName, stamp) ? stamp : TFileStamp{};
}

// No backup copy is made here: the old text is kept in memory only.
int TSafeSavePrivate::DropBackup() noexcept
{
    return 0;
}

std::string TSafeSavePrivate::BackupPath() const
{
    return {};
}

void TSafeSavePrivate::Discard() noexcept
{
    f->FOld = std::string();
    f->FTouched = false;
    f->DropTemporary();
    Close(f->FTarget);
}
