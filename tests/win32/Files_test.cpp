// The file services on the real Win32 calls, run under Wine: names made absolute, the system's texts,
// the reader and the safe save, with real failures (a missing file, a folder, a file another handle holds
// without sharing, a read-only file) and their exact messages. A save left uncommitted, a file of two
// names and the stamp a save gives, which both builds promise, are in tests/shared/Files_test.cpp.
#include "platform/Files.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using namespace std::string_literals;

// A fresh folder in the system's temporary folder, removed with everything in it at the end.
class TTempFolder {
public:
    // Candidate names start at the process id and count up for at most 100 tries. CreateDirectoryA
    // fails on a name that exists, so a folder left by an earlier run is passed over: process 500
    // with fayly-test-500 present takes fayly-test-501.
    TTempFolder()
    {
        char temp[MAX_PATH];
        // The path comes back with its closing backslash, so the folder's name is appended
        // directly.
        const DWORD length = GetTempPathA(MAX_PATH, temp);
        EXPECT_GT(length, 0u);
        for (unsigned n = GetCurrentProcessId(), attempt = 0; attempt < 100; ++attempt, ++n) {
            FPath = std::string(temp, length) + "fayly-test-" + std::to_string(n);
            if (CreateDirectoryA(FPath.c_str(), nullptr))
                return;
        }
        ADD_FAILURE() << "no test folder in " << temp;
    }
    ~TTempFolder()
    {
        // A read-only file cannot be deleted on Windows, and some tests set that attribute, so
        // attributes are reset before the removal.
        for (const auto& entry : Entries())
            SetFileAttributesA((FPath + "\\" + entry).c_str(), FILE_ATTRIBUTE_NORMAL);
        // The error_code overload reports a failed removal without throwing a filesystem_error,
        // which would end the process if it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the first is still in use.
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // Only joins the texts; nothing is created. The name may hold a backslash itself, as
    // "nowhere\\missing.txt" does.
    std::string operator/(const std::string& name) const { return FPath + "\\" + name; }
    // The names in the folder, so a test sees every temporary file left behind.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((FPath + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        // FindFirstFileA has already filled in the first entry, so the body runs before the next
        // one is asked for.
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        // The order of a search depends on the file system. Sorted by bytes, the names can be
        // compared with fixed lists: "read-only.txt" comes before "read.txt" because '-' (0x2D) is
        // below '.' (0x2E).
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string FPath;
};

// A second handle on a file, as another program would hold it.
class THeld {
public:
    // Sharing is checked both ways: a later open must ask only for access that share allows, and
    // must itself allow the access held here. OPEN_EXISTING means the file has to be there
    // already.
    THeld(const std::string& path, DWORD access, DWORD share)
        : FHandle(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr))
    {
        EXPECT_NE(FHandle, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
    }
    // Declare a THeld after its TTempFolder. Locals are destroyed in reverse order, so the handle
    // closes before the folder is removed; a file held without delete sharing cannot be deleted.
    ~THeld()
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    // A copy would close the same handle twice.
    THeld(const THeld&) = delete;
    THeld& operator=(const THeld&) = delete;

private:
    HANDLE FHandle;
};

// Creates the file or replaces what it held, and closes the handle before returning, so the test's
// own opens do not collide with it.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // ASSERT_NE returns from this helper only, not from the test that called it.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(file);
}

// The bytes of the file, or "<error N>" when it cannot be read.
std::string ReadBytes(const std::string& path)
{
    // Sharing reads only makes this open fail while another handle has write access or shares
    // nothing. Tests rely on that to see the error number in place of the content.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<error " + std::to_string(GetLastError()) + ">";
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so the count ends the loop. An
    // empty file gives an empty string, distinct from the "<error N>" text.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// Whether a handle of any kind can be had on the file now.
bool Exclusive(const std::string& path)
{
    // With share mode 0 the open is refused while another handle has the file open for reading or
    // writing. A true result also needs the file to exist and not be read-only.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The name goes in as given, so callers pass the full path that the message is expected to show.
std::string OpenMessage(const std::string& fullName, DWORD error)
{
    return "Cannot open file \"" + fullName + "\". " + SysErrorMessage(static_cast<int>(error));
}

std::string CreateMessage(const std::string& fullName, DWORD error)
{
    return "Cannot create file \"" + fullName + "\". " + SysErrorMessage(static_cast<int>(error));
}

// Turns the outcome into one string, so a single comparison checks both the exception's type and
// its text. The handler for E stands first, because an E that is also an Exception must land
// there. Exceptions of unrelated types pass through to the test.
template <class E> std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    } catch (const Exception& e) {
        return "another failure: "s + e.ClassName() + ": " + e.Message();
    }
    return "no failure";
}

TEST(ExpandFileName, AsksTheSystemAndLeavesTheSlotEmptyPastItsSize)
{
    char current[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, current);
    ASSERT_GT(length, 0u);
    std::string here(current, length);
    // A drive's root, such as "C:\", already ends in a backslash; other current folders do not.
    if (here.back() != '\\')
        here += '\\';
    EXPECT_EQ(ExpandFileName("notes.txt"), here + "notes.txt");
    // "a\..\" cancels itself, "/" becomes a backslash and "./" drops out, which leaves b\c.txt
    // under the current folder.
    EXPECT_EQ(ExpandFileName("a\\..\\b/./c.txt"), here + "b\\c.txt");
    EXPECT_EQ(ExpandFileName("C:\\x\\y\\..\\z"), "C:\\x\\z");
    EXPECT_EQ(ExpandFileName(""), "");
    // The s suffix keeps all three bytes; a plain literal would end at the NUL and test only "a".
    EXPECT_EQ(ExpandFileName("a\0b"s), "");
    // 259 characters fill the slot; one more leaves it empty.
    const std::string longest = "C:\\" + std::string(256, 'n');
    // "C:\" and 256 letters make 259 characters; with the closing NUL that is exactly MAX_PATH,
    // 260. No such file needs to exist.
    EXPECT_EQ(ExpandFileName(longest), longest);
    EXPECT_EQ(ExpandFileName(longest + "n"), "");
}

// The expected text is taken from the system at run time, since its wording depends on the
// system's language.
TEST(SysErrorMessage, GivesTheSystemTextWithoutItsEnd)
{
    const DWORD errors[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                            ERROR_PATH_NOT_FOUND};
    for (DWORD error : errors) {
        char raw[256];
        // No arguments are passed, so inserts such as %1 must be left as they stand.
        const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, error, 0, raw, sizeof raw, nullptr);
        ASSERT_GT(length, 0u) << error;
        const std::string text = SysErrorMessage(static_cast<int>(error));
        ASSERT_FALSE(text.empty()) << error;
        // The system's text up to its last letter: no full stop, space or line break after it.
        EXPECT_EQ(std::string(raw, length).substr(0, text.size()), text) << error;
        // Everything cut off must be stops, blanks or line breaks. For a raw text "Not found.\r\n"
        // the result is "Not found", and the search starts at the stop and finds nothing else.
        EXPECT_EQ(std::string(raw, length).find_first_not_of(". \r\n", text.size()), std::string::npos)
            << error;
        // The cast matters for letters above 0x7F, which are negative where char is signed. '!' is
        // the first character after the space, so blanks and control characters fail here.
        EXPECT_GE(static_cast<unsigned char>(text.back()), '!') << error;
        EXPECT_NE(text.back(), '.') << error;
    }
    EXPECT_EQ(SysErrorMessage(0x2FFFFFFF), ""); // no text for it
}

TEST(TFileReader, ReadsTheWholeFileAndLetsOthersOnlyRead)
{
    TTempFolder folder;
    const std::string path = folder / "data.bin";
    // Mixed line breaks, a NUL and bytes above 0x7F show that nothing is translated or cut short.
    // The s suffix keeps the bytes after the NUL.
    const std::string bytes = "one\r\ntwo\n\0\xC0\xFF three"s;
    WriteBytes(path, bytes);
    TFileReader reader(path);
    EXPECT_EQ(reader.Size(), bytes.size());
    EXPECT_EQ(reader.ReadAll(), bytes);
    EXPECT_EQ(reader.ReadAll(), bytes); // from the first byte again
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << "another reader: " << GetLastError();
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    // This open shares both reading and writing, so the refusal comes from what the reader's
    // handle denies to others.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a writer got in";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
}

TEST(TFileReader, RefusesWithTheSystemsReason)
{
    TTempFolder folder;
    const std::string held = folder / "held.txt";
    const std::string written = folder / "written.txt";
    WriteBytes(held, "held");
    WriteBytes(written, "written");
    ASSERT_TRUE(CreateDirectoryA((folder / "sub").c_str(), nullptr));
    // The two holds test both directions of sharing: the first shares nothing; the second shares
    // everything the reader asks for but has write access, which the reader does not allow beside
    // itself.
    THeld noSharing(held, GENERIC_READ, 0);
    THeld writer(written, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    struct TCase {
        std::string Name;
        DWORD Error;
    };
    // A missing file and a missing folder on the way to it give different errors. A folder opened
    // as a file is refused as access denied.
    const TCase cases[] = {
        {folder / "missing.txt", ERROR_FILE_NOT_FOUND},
        {folder / "nowhere\\missing.txt", ERROR_PATH_NOT_FOUND},
        {folder / "sub", ERROR_ACCESS_DENIED},
        {held, ERROR_SHARING_VIOLATION},
        {written, ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(SysErrorMessage(static_cast<int>(c.Error)).empty());
        EXPECT_EQ(FailureOf<EFOpenError>([&] { TFileReader reader(c.Name); }), OpenMessage(c.Name, c.Error));
    }
    // A device opens, but it is no file to read.
    EXPECT_EQ(FailureOf<EFOpenError>([] { TFileReader reader("NUL"); }),
              OpenMessage(ExpandFileName("NUL"), ERROR_NOT_SUPPORTED));
}

FILETIME WriteTimeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
    return data.ftLastWriteTime;
}

void SetWriteTime(const std::string& path, FILETIME time)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
}

// One second later.
FILETIME Later(FILETIME time)
{
    ULARGE_INTEGER t{{time.dwLowDateTime, time.dwHighDateTime}};
    t.QuadPart += 10'000'000;
    return {t.LowPart, t.HighPart};
}

// The reader's stamp is the name's; a look at the name needs no share, so it sees the file while a reader
// or a save holds it.
TEST(TFileStamp, TheReadersStampIsTheNamesWhoeverHoldsTheFile)
{
    TTempFolder folder;
    const std::string path = folder / "notes.txt";
    WriteBytes(path, "first");
    std::optional<TFileStamp> stamp;
    {
        TFileReader reader(path);
        stamp = FileStamp(path);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(reader.Stamp(), *stamp);
    }
    EXPECT_EQ(stamp->Size, 5u);
    EXPECT_NE(stamp->Index, 0u);
    EXPECT_NE(stamp->Written, 0);
    {
        THeld noSharing(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0);
        EXPECT_EQ(FileStamp(path), stamp);
    }
    EXPECT_EQ(FileStamp(folder / "missing.txt"), std::nullopt);
    EXPECT_EQ(FileStamp(folder / "nowhere\\missing.txt"), std::nullopt);
}

// What another program does to the file changes its stamp, each change in a part of its own: where the
// system keeps no change time (FAT), the other parts still tell the versions apart.
TEST(TFileStamp, ChangesWhenTheFileIsRewrittenOrReplaced)
{
    TTempFolder folder;
    const std::string path = folder / "notes.txt";
    const std::string other = folder / "other.txt";
    using TPart = std::uint64_t (*)(const TFileStamp&);
    struct TChange {
        const char* Title;
        std::function<void()> Change;
        TPart Part; // what must differ
    };
    const TChange changes[] = {
        {"rewritten longer, the same write time",
         [&] {
             const FILETIME time = WriteTimeOf(path);
             WriteBytes(path, "a longer text");
             SetWriteTime(path, time);
         },
         [](const TFileStamp& s) { return s.Size; }},
        {"rewritten at the same size a second later", [&] { SetWriteTime(path, Later(WriteTimeOf(path))); },
         [](const TFileStamp& s) { return static_cast<std::uint64_t>(s.Written); }},
        {"replaced by a file of the same bytes and write time",
         [&] {
             WriteBytes(other, ReadBytes(path));
             SetWriteTime(other, WriteTimeOf(path));
             ASSERT_TRUE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
         },
         [](const TFileStamp& s) { return s.Index; }},
        {"made read-only", [&] { ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)); },
         [](const TFileStamp& s) { return static_cast<std::uint64_t>(s.Changed); }},
    };
    WriteBytes(path, "first");
    for (const TChange& c : changes) {
        SCOPED_TRACE(c.Title);
        const std::optional<TFileStamp> before = FileStamp(path);
        ASSERT_TRUE(before);
        c.Change();
        const std::optional<TFileStamp> after = FileStamp(path);
        ASSERT_TRUE(after);
        EXPECT_NE(c.Part(*after), c.Part(*before));
        EXPECT_EQ(TFileReader(path).Stamp(), *after);
    }
}

TEST(TSafeSave, ReplacesAnExistingFileAndLeavesNothingBeside)
{
    TTempFolder folder;
    const std::string path = folder / "notes.txt";
    // The old text is longer, so a tail left over from it would show in the final comparison.
    WriteBytes(path, "the old text, longer than the new one");
    {
        // The inner block destroys the save before the folder is examined.
        TSafeSave save(path);
        EXPECT_FALSE(save.InPlace());
        // Nobody else may use the file while it is saved.
        EXPECT_FALSE(Exclusive(path));
        save.Write("new ");
        save.Write("text\r\n");
        save.Commit();
    }
    EXPECT_EQ(ReadBytes(path), "new text\r\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(Exclusive(path));
}

TEST(TSafeSave, AReplacedFileKeepsItsAttributes)
{
    TTempFolder folder;
    const std::string path = folder / "hidden.txt";
    WriteBytes(path, "old");
    const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes));
    // Confirms that the file system really took the attributes, so the check after the save means
    // something. The mask ignores other bits it may set.
    ASSERT_EQ(GetFileAttributesA(path.c_str()) & attributes, attributes);
    {
        TSafeSave save(path);
        ASSERT_FALSE(save.InPlace());
        save.Write("new");
        save.Commit();
    }
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              attributes);
}

// Names are bytes of the ANSI code page: a name outside ASCII is the same file for the A functions that
// open it and the W functions that replace it.
TEST(TSafeSave, NamesAreBytesOfTheCodePage)
{
    std::wstring wide = L"\u0437\u0430\u043C\u0435\u0442\u043A\u0438.txt"; // Cyrillic "notes"
    BOOL lost = FALSE;
    char bytes[MAX_PATH];
    // Without best-fit mapping, a letter missing from the code page sets lost rather than turning
    // into a lookalike. Code page 1252 has no Cyrillic, for instance, so there the French name is
    // tried. The length counts the closing NUL, hence the later test for more than 1.
    int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, bytes, MAX_PATH, nullptr, &lost);
    if (length <= 0 || lost) {
        wide = L"caf\u00E9.txt";
        length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, bytes, MAX_PATH, nullptr,
                                     &lost);
    }
    ASSERT_TRUE(length > 1 && !lost) << "code page " << GetACP();
    const std::string name(bytes);
    ASSERT_TRUE(std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
    })) << "an ASCII name";
    TTempFolder folder;
    const std::string path = folder / name;
    // The first round makes the file, the second replaces it, so both ways of saving meet the
    // non-ASCII name.
    for (const char* text : {"made", "replaced"}) {
        TSafeSave save(path);
        save.Write(text);
        save.Commit();
        // The save is still alive here, so this read also shows that Commit itself lets go of the
        // file.
        EXPECT_EQ(ReadBytes(path), text);
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{name});
    }
    std::wstring folderWide(MAX_PATH, L'\0');
    // The returned count includes the closing NUL, which must go or ends_with would compare
    // against it.
    folderWide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, folderWide.data(), MAX_PATH) - 1));
    EXPECT_TRUE(folderWide.ends_with(L"\\" + wide));
    EXPECT_NE(GetFileAttributesW(folderWide.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(TSafeSave, MakesANewFileOnlyWhenCommitted)
{
    TTempFolder folder;
    const std::string path = folder / "new.txt";
    {
        TSafeSave save(path);
        EXPECT_FALSE(save.InPlace());
        // The name is taken for the save: nobody else may make or open it meanwhile.
        EXPECT_FALSE(Exclusive(path));
        save.Write("first\r\n");
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{}) << "an abandoned save leaves nothing";
    {
        // Taking the same name again also shows that the abandoned save released it.
        TSafeSave save(path);
        save.Write("first\r\n");
        save.Commit();
    }
    EXPECT_EQ(ReadBytes(path), "first\r\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"new.txt"});
}

// An abandoned save lets go of the file: others may use it again (what it leaves is checked in
// tests/shared/Files_test.cpp).
TEST(TSafeSave, WithoutCommitTheOldFileIsFreeAgain)
{
    TTempFolder folder;
    const std::string path = folder / "kept.txt";
    WriteBytes(path, "kept");
    {
        TSafeSave save(path);
        EXPECT_FALSE(Exclusive(path));
        save.Write("never saved");
    }
    EXPECT_TRUE(Exclusive(path));
}

TEST(TSafeSave, RefusesWithTheSystemsReasonAndChangesNothing)
{
    TTempFolder folder;
    const std::string readOnly = folder / "read-only.txt";
    const std::string held = folder / "held.txt";
    const std::string read = folder / "read.txt";
    for (const auto& path : {readOnly, held, read})
        WriteBytes(path, "as it was");
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((folder / "sub").c_str(), nullptr));
    // The first hold shuts out every reader and writer; the second still admits readers, so its
    // content can be checked below while a save is refused.
    THeld noSharing(held, GENERIC_READ | GENERIC_WRITE, 0);
    THeld reader(read, GENERIC_READ, FILE_SHARE_READ);
    struct TCase {
        std::string Name;
        DWORD Error;
    };
    const TCase cases[] = {
        {readOnly, ERROR_ACCESS_DENIED},
        {held, ERROR_SHARING_VIOLATION},
        {read, ERROR_SHARING_VIOLATION},
        {folder / "sub", ERROR_ACCESS_DENIED},
        {folder / "nowhere\\new.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(SysErrorMessage(static_cast<int>(c.Error)).empty());
        // The expected type is EFCreateError even where the target already exists.
        EXPECT_EQ(FailureOf<EFCreateError>([&] { TSafeSave save(c.Name); }), CreateMessage(c.Name, c.Error));
    }
    // The holds are still open, so held.txt answers with 32, the number of
    // ERROR_SHARING_VIOLATION, rather than its bytes.
    for (const auto& path : {readOnly, held, read})
        EXPECT_EQ(ReadBytes(path), path == held ? "<error 32>" : "as it was") << path;
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"held.txt", "read-only.txt", "read.txt", "sub"}));
}

// A replace the system refuses at the last step: the target made read-only while the save holds it.
TEST(TSafeSave, AFailedReplaceIsAWriteErrorAndKeepsTheOldFile)
{
    TTempFolder folder;
    const std::string path = folder / "target.txt";
    WriteBytes(path, "as it was");
    TSafeSave save(path);
    ASSERT_FALSE(save.InPlace());
    save.Write("new text");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) << GetLastError();
    EXPECT_TRUE(FailureOf<EWriteError>([&] { save.Commit(); }).starts_with("Stream write error. "));
    EXPECT_EQ(FailureOf<EWriteError>([&] { save.Write("more"); }), "Stream write error");
    EXPECT_EQ(ReadBytes(path), "as it was");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"target.txt"});
}

} // namespace
