// The fault matrix beyond the plain causes of TextFileFailures_test: endless devices, root without the
// capabilities that override permissions, names at the system's limits, files changed between Open and
// Save or while they are read, memory given back after a refusal, and system calls failing at an exact
// moment. Those run in this test binary started again under libfiu's POSIX wrappers. Every failure shows
// the exact message and leaves the memo, the old file and its folder as they were; the next save works.
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/Processes.h"
#include "tests/support/TestSupport.h"
#include "textfile/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#if defined(FIU_ENABLE)
#include <fiu-control.h>
#include <fiu.h>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::ReadFileBytes;
using testsupport::TCMessages;
using testsupport::TTarget;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

constexpr const char* FiuChildVariable = "FAYLY_FIU_CHILD";

bool InFiuChild()
{
    return std::getenv(FiuChildVariable) != nullptr;
}

// Runs the current test again in a child of this binary under libfiu's POSIX wrappers; fails when it
// failed there. The child's report goes to this test's output.
void RunUnderFiu()
{
#if !FAYLY_OWN_ALLOCATOR
    GTEST_SKIP() << "libfiu's wrappers replace malloc, which the address sanitizer must own";
#elif defined(FIU_ENABLE) && defined(FAYLY_FIU_PRELOAD)
    std::vector<std::string> env;
    std::string preload = FAYLY_FIU_PRELOAD;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("LD_PRELOAD="))
            preload += " " + entry.substr(11);
        else
            env.push_back(entry);
    }
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back(std::string(FiuChildVariable) + "=1");
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    EXPECT_EQ(testsupport::RunProgram("/proc/self/exe", {filter}, env), 0) << "failed under libfiu";
#else
    GTEST_SKIP() << "built without libfiu";
#endif
}

// A failing system call: the Call-th call of libfiu's POSIX point fails with Error, and with Onward every
// later one too; the ReduceAt-th call that does not fail is cut short, so a failure after it comes in the
// middle of the bytes.
struct TInjection {
    const char* Point = nullptr;
    int Error = 0;
    int Call = 1;
    int ReduceAt = 0;
    bool Onward = false;
};

// What the callbacks of the armed point see; one injection at a time.
struct TInjectionState {
    int Calls = 0;
    int FailAt = 1;
    bool Onward = false;
    int ReduceAt = 0;
    int Reduced = 0;
    void (*BeforeCall)(int call) = nullptr; // runs inside the wrapper, before the real call
};
TInjectionState Injection;

#if defined(FIU_ENABLE)
int OnCall(const char*, int*, void**, unsigned*)
{
    ++Injection.Calls;
    if (Injection.BeforeCall != nullptr)
        Injection.BeforeCall(Injection.Calls);
    return Injection.Calls == Injection.FailAt || (Injection.Onward && Injection.Calls > Injection.FailAt)
               ? 1
               : 0;
}

int OnReduce(const char*, int*, void**, unsigned*)
{
    return ++Injection.Reduced == Injection.ReduceAt ? 1 : 0;
}
#endif

// The injection armed for the lifetime of this object, in the libfiu child only.
class TArmed {
public:
    explicit TArmed(const TInjection& i, void (*beforeCall)(int) = nullptr) : FInjection(i)
    {
        Injection = {};
        Injection.FailAt = i.Error != 0 ? i.Call : 0;
        Injection.Onward = i.Onward;
        Injection.ReduceAt = i.ReduceAt;
        Injection.BeforeCall = beforeCall;
#if defined(FIU_ENABLE)
        if (i.ReduceAt != 0)
            fiu_enable_external((std::string(i.Point) + "/reduce").c_str(), 1, nullptr, 0, OnReduce);
        fiu_enable_external(i.Point, 1, reinterpret_cast<void*>(static_cast<std::intptr_t>(i.Error)), 0,
                            OnCall);
#endif
    }
    ~TArmed()
    {
#if defined(FIU_ENABLE)
        fiu_disable(FInjection.Point);
        if (FInjection.ReduceAt != 0)
            fiu_disable((std::string(FInjection.Point) + "/reduce").c_str());
#endif
    }
    TArmed(const TArmed&) = delete;
    TArmed& operator=(const TArmed&) = delete;

private:
    TInjection FInjection;
};

// In the libfiu child: libfiu is set up and its wrappers really stand in front of the system calls.
::testing::AssertionResult FiuIsActive()
{
#if defined(FIU_ENABLE)
    fiu_init(0);
    TTempDir dir;
    const int fd = open((dir / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    fiu_enable("posix/io/sync/fsync", 1, reinterpret_cast<void*>(static_cast<std::intptr_t>(EIO)),
               FIU_ONETIME);
    const int result = fsync(fd);
    const int error = errno;
    fiu_disable("posix/io/sync/fsync");
    close(fd);
    if (result == -1 && error == EIO)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "libfiu's POSIX wrappers are not in front of fsync";
#else
    return ::testing::AssertionFailure() << "built without libfiu";
#endif
}

// Root with the capabilities that override file permissions taken out of this thread's effective set
// (capabilities are per thread), and put back at the end.
class TWithoutDacCapabilities {
public:
    TWithoutDacCapabilities()
    {
        if (syscall(SYS_capget, &FHeader, FSaved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        FDropped = syscall(SYS_capset, &FHeader, reduced) == 0;
    }
    ~TWithoutDacCapabilities()
    {
        if (FDropped)
            syscall(SYS_capset, &FHeader, FSaved);
    }
    TWithoutDacCapabilities(const TWithoutDacCapabilities&) = delete;
    TWithoutDacCapabilities& operator=(const TWithoutDacCapabilities&) = delete;

    bool Dropped() const { return FDropped; }

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
    bool FDropped = false;
};

// A text of about the given size in lines of the given break.
std::string Lines(std::size_t size, const char* lineBreak)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(100000 + i) + lineBreak;
    return text;
}

std::string Repeated(const std::string& line, std::size_t times)
{
    std::string text;
    text.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += line;
    return text;
}

const std::string NewText = Lines(64 * 1024, "\r\n");

// Each entry's name, size and first bytes, for a failure report that stays readable.
std::string Describe(const std::map<std::string, std::string>& entries)
{
    std::string text;
    for (const auto& [name, content] : entries) {
        std::string start = content.substr(0, 24);
        for (char& ch : start)
            if (ch == '\r' || ch == '\n')
                ch = '|';
        text +=
            "\n  " + name.substr(0, 60) + ": " + std::to_string(content.size()) + " bytes \"" + start + "\"";
    }
    return text;
}

enum class TOperation { Load, Save };
enum class TPrivilege { Root, WithoutDac };

class TScene;

struct TFaultCase {
    std::string Title;
    TOperation Operation;
    TPrivilege Privilege;
    TTarget (*Setup)(TScene& t);
    TInjection Injection;
    std::string Expected; // "%s" is the full path
};

// A fresh folder and a memo, with the causes the cases make in it.
class TScene {
public:
    TScene() = default;
    ~TScene()
    {
        if (Fifo >= 0)
            close(Fifo);
    }
    TScene(const TScene&) = delete;
    TScene& operator=(const TScene&) = delete;

    TTarget At(const fs::path& p) const { return {p.string(), p.string(), {}}; }
    TTarget File(const char* name, mode_t mode = 0644)
    {
        WriteFileBytes(Dir / name, "old text\n");
        EXPECT_EQ(chmod((Dir / name).c_str(), mode), 0);
        return At(Dir / name);
    }
    TTarget HardLinked()
    {
        TTarget t = File("linked.txt");
        fs::create_hard_link(Dir / "linked.txt", Dir / "other-link.txt");
        return t;
    }
    TTarget Device(const char* name, unsigned major, unsigned minor)
    {
        // A node of its own in the test's folder: the system's devices are never touched.
        if (mknod((Dir / name).c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0)
            return {"", "", "cannot make a device node here"};
        return At(Dir / name);
    }
    TTarget FifoWithAWriter()
    {
        const fs::path p = Dir / "fifo";
        EXPECT_EQ(mkfifo(p.c_str(), 0644), 0);
        // Reader and writer at once: a blocking open or read of it would wait forever.
        Fifo = open(p.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_EQ(write(Fifo, "unread", 6), 6);
        return At(p);
    }
    TTarget LongName(std::size_t length) { return At(Dir / std::string(length, 'n')); }
    // A name whose full path has the given length, its folders made: PATH_MAX - 1 is the longest a
    // path may be, PATH_MAX is one too long.
    TTarget PathOfLength(std::size_t length)
    {
        fs::path folder = Dir.Path();
        while (length - folder.string().size() - 1 > NAME_MAX) {
            const std::size_t left = length - folder.string().size() - 1;
            folder /= std::string(std::min<std::size_t>(200, left - 101), 'd');
            fs::create_directory(folder);
        }
        const fs::path p = folder / std::string(length - folder.string().size() - 1, 'p');
        EXPECT_EQ(p.string().size(), length);
        return At(p);
    }
    TTarget OpenedThen(bool replaceByFolder)
    {
        fs::create_directory(Dir / "sub");
        WriteFileBytes(Dir / "sub/opened.txt", "opened\n");
        LoadTextFile(&Memo, (Dir / "sub/opened.txt").string());
        if (replaceByFolder) {
            fs::remove(Dir / "sub/opened.txt");
            fs::create_directory(Dir / "sub/opened.txt");
        } else {
            fs::remove_all(Dir / "sub");
        }
        return At(Dir / "sub/opened.txt");
    }
    // A small file system filled to the last byte around an old file (with a second link: in place).
    TTarget FullFileSystem(bool inPlace)
    {
        fs::create_directory(Dir / "small");
        Small = std::make_unique<testsupport::TTmpfsMount>(Dir / "small", "256k");
        if (!Small->Mounted())
            return {"", "", "needs root and tmpfs"};
        WriteFileBytes(Dir / "small/f.txt", std::string(8 * 1024, 'o'));
        if (inPlace)
            fs::create_hard_link(Dir / "small/f.txt", Dir / "small/g.txt");
        const int fd = open((Dir / "small/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string block(4096, 'f');
        for (std::size_t step : {block.size(), std::size_t{1}})
            while (write(fd, block.data(), step) == static_cast<ssize_t>(step)) {
            }
        close(fd);
        return At(Dir / "small/f.txt");
    }

    // The folders a failure must leave alone: the test's own and the target's.
    std::map<std::string, std::string> Folders(const TTarget& target) const
    {
        std::map<std::string, std::string> all;
        for (const auto& [name, content] : FolderSnapshot(Dir.Path()))
            all[name] = content;
        const fs::path parent = fs::path(target.FullPath).parent_path();
        std::error_code ec;
        if (!target.FullPath.empty() && parent != Dir.Path() && fs::is_directory(parent, ec))
            for (const auto& [name, content] : FolderSnapshot(parent))
                all[(parent / name).string()] = content;
        return all;
    }

    TTempDir Dir;
    TMemo Memo{nullptr};
    int Fifo = -1;
    std::unique_ptr<testsupport::TTmpfsMount> Small;
};

class Fault : public testing::TestWithParam<TFaultCase>, public TScene {};

std::vector<TFaultCase> FaultCases()
{
    using O = TOperation;
    using P = TPrivilege;
    constexpr const char* CannotOpen = "EFOpenError: Cannot open file \"%s\". ";
    constexpr const char* CannotCreate = "EFCreateError: Cannot create file \"%s\". ";
    const std::string writeError = "EWriteError: Stream write error.";
    std::vector<TFaultCase> cases = {
        {"LoadZeroDevice",
         O::Load,
         P::Root,
         [](TScene& t) { return t.Device("zero", 1, 5); },
         {},
         CannotOpen + std::string("No such device or address.")},
        {"LoadRandomDevice",
         O::Load,
         P::Root,
         [](TScene& t) { return t.Device("urandom", 1, 9); },
         {},
         CannotOpen + std::string("No such device or address.")},
        {"LoadFifoWithAWriter",
         O::Load,
         P::Root,
         [](TScene& t) { return t.FifoWithAWriter(); },
         {},
         CannotOpen + std::string("No such device or address.")},
        {"LoadWithoutReadPermission",
         O::Load,
         P::WithoutDac,
         [](TScene& t) { return t.File("secret.txt", 0); },
         {},
         CannotOpen + std::string("Permission denied.")},
        {"LoadNameLongerThanNameMax",
         O::Load,
         P::Root,
         [](TScene& t) { return t.LongName(NAME_MAX + 1); },
         {},
         CannotOpen + std::string("File name too long.")},
        {"LoadPathOfPathMax",
         O::Load,
         P::Root,
         [](TScene& t) { return t.PathOfLength(PATH_MAX); },
         {},
         CannotOpen + std::string("File name too long.")},
        {"LoadReadFails",
         O::Load,
         P::Root,
         [](TScene& t) { return t.File("f.txt"); },
         {"posix/io/rw/pread", EIO},
         "EReadError: Stream read error."},
        {"SaveReadOnlyFile",
         O::Save,
         P::WithoutDac,
         [](TScene& t) { return t.File("ro.txt", 0444); },
         {},
         CannotCreate + std::string("Permission denied.")},
        {"SaveNewFileInReadOnlyFolder",
         O::Save,
         P::WithoutDac,
         [](TScene& t) {
             fs::create_directory(t.Dir / "ro");
             fs::permissions(t.Dir / "ro", fs::perms(0555));
             return t.At(t.Dir / "ro/new.txt");
         },
         {},
         CannotCreate + std::string("Permission denied.")},
        {"SaveNameLongerThanNameMax",
         O::Save,
         P::Root,
         [](TScene& t) { return t.LongName(NAME_MAX + 1); },
         {},
         CannotCreate + std::string("File name too long.")},
        {"SavePathOfPathMax",
         O::Save,
         P::Root,
         [](TScene& t) { return t.PathOfLength(PATH_MAX); },
         {},
         CannotCreate + std::string("File name too long.")},
        {"SaveFileReplacedByAFolderAfterOpen",
         O::Save,
         P::Root,
         [](TScene& t) { return t.OpenedThen(true); },
         {},
         CannotCreate + std::string("Is a directory.")},
        {"SaveFolderRemovedAfterOpen",
         O::Save,
         P::Root,
         [](TScene& t) { return t.OpenedThen(false); },
         {},
         CannotCreate + std::string("No such file or directory.")},
        {"SaveFullTmpfsReplacing",
         O::Save,
         P::Root,
         [](TScene& t) { return t.FullFileSystem(false); },
         {},
         writeError},
        {"SaveFullTmpfsInPlace",
         O::Save,
         P::Root,
         [](TScene& t) { return t.FullFileSystem(true); },
         {},
         writeError},
    };
    // Every moment of a save that can fail, on both of its paths.
    const struct {
        const char* Title;
        TInjection Injection;
    } moments[] = {
        {"NoSpaceAtFirstByte", {"posix/io/rw/pwrite", ENOSPC}},
        {"IoErrorAtFirstByte", {"posix/io/rw/pwrite", EIO}},
        {"NoSpaceMidway", {"posix/io/rw/pwrite", ENOSPC, 2, 1}},
        {"IoErrorMidway", {"posix/io/rw/pwrite", EIO, 2, 1}},
        {"NoSpaceAtFsync", {"posix/io/sync/fsync", ENOSPC}},
        {"IoErrorAtFsync", {"posix/io/sync/fsync", EIO}},
        {"IoErrorAtTruncate", {"posix/io/rw/ftruncate", EIO}},
    };
    for (const auto& m : moments) {
        if (std::string_view(m.Injection.Point) != "posix/io/rw/ftruncate") // a replacement never truncates
            cases.push_back({std::string("Save") + m.Title + "Replacing", O::Save, P::Root,
                             [](TScene& t) { return t.File("f.txt"); }, m.Injection, writeError});
        cases.push_back({std::string("Save") + m.Title + "InPlace", O::Save, P::Root,
                         [](TScene& t) { return t.HardLinked(); }, m.Injection, writeError});
    }
    // In place, the first write and sync are the backup copy's: these fail in the rewrite itself, which
    // is then undone from memory, and the backup goes again.
    cases.push_back({"SaveIoErrorInTheRewriteInPlace", O::Save, P::Root,
                     [](TScene& t) { return t.HardLinked(); }, TInjection{"posix/io/rw/pwrite", EIO, 3, 2},
                     writeError});
    cases.push_back({"SaveIoErrorAtTheFilesFsyncInPlace", O::Save, P::Root,
                     [](TScene& t) { return t.HardLinked(); }, TInjection{"posix/io/sync/fsync", EIO, 3},
                     writeError});
    return cases;
}

TEST_P(Fault, ShowsTheMessageAndKeepsEverything)
{
    const TFaultCase& c = GetParam();
    if (c.Injection.Point != nullptr && !InFiuChild()) {
        RunUnderFiu();
        return;
    }
    if (c.Injection.Point != nullptr) {
        ASSERT_TRUE(FiuIsActive());
    }
    if (c.Privilege != TPrivilege::Root && !testsupport::IsRoot())
        GTEST_SKIP() << "needs root to drop its capabilities";
    fs::permissions(Dir.Path(), fs::perms(0755));
    ASSERT_TRUE(Memo.SetTextBuf(NewText));
    const TTarget target = c.Setup(*this);
    if (!target.Skip.empty())
        GTEST_SKIP() << target.Skip;
    const std::string memoBefore = Memo.GetText();
    const auto before = Folders(target);
    TCMessages english;
    int changes = 0;
    Memo.OnChange = [&](TObject*) { ++changes; };

    std::string shown = "no failure";
    {
        std::unique_ptr<TWithoutDacCapabilities> unprivileged;
        if (c.Privilege == TPrivilege::WithoutDac) {
            unprivileged = std::make_unique<TWithoutDacCapabilities>();
            ASSERT_TRUE(unprivileged->Dropped());
        }
        std::unique_ptr<TArmed> armed;
        if (c.Injection.Point != nullptr)
            armed = std::make_unique<TArmed>(c.Injection);
        alarm(30); // a hang ends the process rather than the run
        try {
            if (c.Operation == TOperation::Load)
                LoadTextFile(&Memo, target.Name);
            else
                SaveTextFile(&Memo, target.Name);
        } catch (const Exception& e) {
            shown = std::string(e.ClassName()) + ": " + FailureText(e.Message());
        }
        alarm(0);
        if (c.Injection.Point != nullptr) {
            EXPECT_GE(Injection.Calls, Injection.FailAt) << "the fault was never reached";
        }
    }
    std::string expected = c.Expected;
    if (auto slot = expected.find("%s"); slot != std::string::npos)
        expected.replace(slot, 2, target.FullPath);
    EXPECT_EQ(shown, expected);
    const auto after = Folders(target);
    EXPECT_TRUE(after == before) << "the old file and its folder as they were, no temporary file\nbefore:"
                                 << Describe(before) << "\nafter:" << Describe(after);
    EXPECT_EQ(Memo.GetText(), memoBefore);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(WidgetOf(&Memo)->updatesEnabled());
    if (Fifo >= 0) {
        char unread[16];
        EXPECT_EQ(read(Fifo, unread, sizeof unread), 6) << "nothing was taken from the FIFO";
    }

    // The program goes on: the same memo saves to a good file at once.
    SaveTextFile(&Memo, (Dir / "afterwards.txt").string());
    EXPECT_EQ(ReadFileBytes(Dir / "afterwards.txt"), memoBefore);
}

void PrintTo(const TFaultCase& c, std::ostream* os)
{
    *os << c.Title;
}

INSTANTIATE_TEST_SUITE_P(Matrix, Fault, testing::ValuesIn(FaultCases()),
                         [](const testing::TestParamInfo<TFaultCase>& param) { return param.param.Title; });

// The folder cannot be synced once the new file is renamed into place: the text is saved, and the
// failure is still shown, since it may not be on disk; it does not claim the old file was kept.
TEST(FaultSave, FolderSyncFailsAfterTheRename)
{
    if (!InFiuChild()) {
        RunUnderFiu();
        return;
    }
    ASSERT_TRUE(FiuIsActive());
    TTempDir dir;
    WriteFileBytes(dir / "f.txt", "old text\n");
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf(NewText));
    TCMessages english;
    {
        TArmed armed({"posix/io/sync/fsync", EIO, 2});
        try {
            SaveTextFile(&memo, (dir / "f.txt").string());
            ADD_FAILURE() << "no failure shown";
        } catch (const EWriteError& e) {
            EXPECT_EQ(FailureText(e.Message()), "File \"" + (dir / "f.txt").string() +
                                                    "\" holds the new text, but it may not be on disk yet. "
                                                    "Input/output error.");
        }
        EXPECT_EQ(Injection.Calls, 2);
    }
    EXPECT_EQ(FolderSnapshot(dir.Path()), (std::map<std::string, std::string>{{"f.txt", NewText}}));
}

// A rewrite in place that fails and cannot be undone either (every truncation fails): the file is torn,
// the old text stays whole in the backup copy beside it, and the message says where. The next save is
// refused while that copy may hold the only whole old text.
TEST(FaultSave, RewriteInPlaceThatCannotBeUndoneKeepsTheBackup)
{
    if (!InFiuChild()) {
        RunUnderFiu();
        return;
    }
    ASSERT_TRUE(FiuIsActive());
    TTempDir dir;
    const fs::path file = dir / "f.txt";
    const fs::path backup = dir / "f.txt.fayly-backup";
    WriteFileBytes(file, "old text\n");
    fs::create_hard_link(file, dir / "g.txt");
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf(NewText));
    TCMessages english;
    {
        TArmed armed({"posix/io/rw/ftruncate", EIO, 1, 0, true});
        try {
            SaveTextFile(&memo, file.string());
            ADD_FAILURE() << "no failure shown";
        } catch (const EWriteError& e) {
            EXPECT_EQ(FailureText(e.Message()),
                      "Stream write error. The old text is kept in \"" + backup.string() + "\"");
        }
        EXPECT_GE(Injection.Calls, 2) << "the rewrite was not undone";
    }
    EXPECT_EQ(ReadFileBytes(backup), "old text\n");
    const std::string torn = ReadFileBytes(file);
    EXPECT_NE(torn, "old text\n");
    EXPECT_NE(torn, NewText);
    try {
        SaveTextFile(&memo, file.string());
        ADD_FAILURE() << "saved over the torn file";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(FailureText(e.Message()), "Cannot create file \"" + backup.string() + "\". File exists.");
    }
    EXPECT_EQ(ReadFileBytes(backup), "old text\n");
    EXPECT_EQ(ReadFileBytes(file), torn);
}

// The file changes under the reader: before its first read or in the middle of it (the first read cut
// short). The memo gets a prefix of what the file held, never more than its size at the open, never
// bytes that were not in it.
struct TChangeCase {
    const char* Title;
    int Call; // the read before which the file changes
    bool Grow;
};

std::string ChangedFile; // the file the callback changes
bool ChangeGrows = false;
int ChangeAtCall = 1;

void ChangeTheFile(int call)
{
    if (call != ChangeAtCall)
        return;
    if (ChangeGrows) {
        std::ofstream(ChangedFile, std::ios::binary | std::ios::app) << std::string(5000, 'g');
    } else if (truncate(ChangedFile.c_str(), call == 1 ? 12000 : 0) != 0) {
        ADD_FAILURE() << "truncate failed";
    }
}

class ChangedWhileRead : public testing::TestWithParam<TChangeCase> {};

TEST_P(ChangedWhileRead, GivesAPrefixOfTheFile)
{
    const TChangeCase& c = GetParam();
    if (!InFiuChild()) {
        RunUnderFiu();
        return;
    }
    ASSERT_TRUE(FiuIsActive());
    TTempDir dir;
    const std::string original = Lines(200 * 1024, "\n"); // 12-byte lines
    ChangedFile = (dir / "f.txt").string();
    ChangeGrows = c.Grow;
    ChangeAtCall = c.Call;
    WriteFileBytes(ChangedFile, original);
    TMemo memo(nullptr);
    {
        TArmed armed({"posix/io/rw/pread", 0, 0, c.Call == 2 ? 1 : 0}, ChangeTheFile);
        alarm(30);
        LoadTextFile(&memo, ChangedFile);
        alarm(0);
        EXPECT_GE(Injection.Calls, c.Call) << "the file did not change during the load";
    }
    std::string shown = memo.GetText();
    for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;)
        shown.replace(at, 2, "\n");
    if (c.Grow)
        EXPECT_EQ(shown, original) << "exactly the size seen at the open";
    else if (c.Call == 1)
        EXPECT_EQ(shown, original.substr(0, 12000));
    else {
        EXPECT_LT(shown.size(), original.size());
        EXPECT_EQ(shown, original.substr(0, shown.size()));
    }
    SaveTextFile(&memo, ChangedFile);
    EXPECT_EQ(ReadFileBytes(ChangedFile), memo.GetText());
}

INSTANTIATE_TEST_SUITE_P(Load, ChangedWhileRead,
                         testing::Values(TChangeCase{"ShrinksBeforeTheRead", 1, false},
                                         TChangeCase{"GrowsBeforeTheRead", 1, true},
                                         TChangeCase{"ShrinksMidway", 2, false},
                                         TChangeCase{"GrowsMidway", 2, true}),
                         [](const testing::TestParamInfo<TChangeCase>& param) { return param.param.Title; });

// Resident and peak memory of this process in bytes; the peak restarts from the current size.
std::uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t PeakBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

void RestartPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A text the memo cannot hold is refused cleanly and its memory given back. A file larger than the
// capacity is never read: sparse 2 GiB and 4 GiB + 1 leave even the peak where it was. One that only
// grows too large once its breaks are CR LF is read, and all of that is freed again.
TEST(FaultLoad, RefusalGivesTheMemoryBack)
{
    constexpr std::uint64_t Slack = 16u << 20;
    const struct {
        const char* Title;
        std::uintmax_t SparseSize; // 0: the file holds line feeds only
        bool Read;
    } cases[] = {
        {"sparse, 2 GiB", std::uintmax_t{2} << 30, false},
        {"sparse, 4 GiB + 1", (std::uintmax_t{4} << 30) + 1, false},
        {"150 MiB of line feeds, 300 MiB as CR LF", 0, true},
    };
    TTempDir dir;
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf("kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        const fs::path file = dir / "big.txt";
        if (c.SparseSize != 0) {
            WriteFileBytes(file, "");
            fs::resize_file(file, c.SparseSize);
        } else {
            WriteFileBytes(file, std::string(150u << 20, '\n'));
        }
        const std::uint64_t before = ResidentBytes();
        RestartPeak();
        const std::uint64_t peakBefore = PeakBytes();
        try {
            LoadTextFile(&memo, file.string());
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(FailureText(e.Message()), "Text exceeds memo capacity.");
        }
        const std::uint64_t after = ResidentBytes();
        const std::uint64_t peak = PeakBytes();
        EXPECT_EQ(memo.GetText(), "kept");
        EXPECT_TRUE(WidgetOf(&memo)->updatesEnabled());
        if (FAYLY_OWN_ALLOCATOR) {
            EXPECT_LE(after, before + Slack) << "resident before " << before << ", after " << after;
            if (!c.Read)
                EXPECT_LE(peak, peakBefore + Slack) << "peak before " << peakBefore << ", during " << peak;
            else
                EXPECT_GT(peak, peakBefore + (150u << 20)) << "the file was read";
        }
        fs::remove(file);
    }
}

// Large texts the memo can hold come back byte for byte: one 10 MB line, and 100 MB in lines.
TEST(FaultLoad, LargeTextsComeBackByteForByte)
{
    const struct {
        const char* Title;
        std::string Text;
    } cases[] = {
        {"a 10 MB single line", std::string(10'000'000, 'x')},
        {"100 MB in lines of 100 bytes", Repeated(std::string(98, 'y') + "\r\n", 1'000'000)},
    };
    TTempDir dir;
    TMemo memo(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        const fs::path file = dir / "large.txt";
        WriteFileBytes(file, c.Text);
        LoadTextFile(&memo, file.string());
        EXPECT_EQ(memo.GetTextLen(), c.Text.size());
        EXPECT_TRUE(memo.GetText() == c.Text);
        SaveTextFile(&memo, file.string());
        EXPECT_TRUE(ReadFileBytes(file) == c.Text);
        EXPECT_EQ(FolderSnapshot(dir.Path()).size(), 1u);
    }
}

// Saves that succeed at the edges: the longest name and path, a file deleted after it was opened, and
// files of another user or with set-id bits and an ACL saved by the unprivileged user; mode, owner,
// group and ACL as before, no temporary file left.
struct TEdgeTarget {
    fs::path Path;
    bool AsNobody = false;
    std::string Skip;
};

std::string Acl(const fs::path& p)
{
    char value[512];
    const ssize_t n = lgetxattr(p.c_str(), "system.posix_acl_access", value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

struct TEdgeCase {
    const char* Title;
    TEdgeTarget (*Setup)(TScene& t);
};

class SavedAtTheEdge : public testing::TestWithParam<TEdgeCase> {};

TEST_P(SavedAtTheEdge, HoldsTheTextAndKeepsTheFilesMetadata)
{
    TScene t;
    const TEdgeTarget target = GetParam().Setup(t);
    if (!target.Skip.empty())
        GTEST_SKIP() << target.Skip;
    if (target.AsNobody && !testsupport::IsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(t.Memo.SetTextBuf(NewText));
    struct stat before {};
    const bool existed = lstat(target.Path.c_str(), &before) == 0;
    const std::string aclBefore = Acl(target.Path);

    auto save = [&]() -> std::string {
        try {
            SaveTextFile(&t.Memo, target.Path.string());
            return "saved";
        } catch (const Exception& e) {
            return std::string(e.ClassName()) + ": " + e.Message();
        }
    };
    EXPECT_EQ(target.AsNobody ? testsupport::RunAsNobody(save) : save(), "saved");

    EXPECT_TRUE(ReadFileBytes(target.Path) == NewText);
    struct stat after {};
    ASSERT_EQ(lstat(target.Path.c_str(), &after), 0);
    if (existed) {
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(Acl(target.Path), aclBefore);
    }
    for (const auto& [name, bytes] : FolderSnapshot(target.Path.parent_path()))
        EXPECT_FALSE(name.starts_with(".fayly-save-")) << "left behind: " << name;
}

TEdgeTarget OwnedForNobody(TScene& t, const char* name, uid_t owner, mode_t mode, bool acl)
{
    fs::permissions(t.Dir.Path(), fs::perms(0755));
    fs::create_directory(t.Dir / "nobodys");
    EXPECT_EQ(chown((t.Dir / "nobodys").c_str(), testsupport::NobodyUid, testsupport::NobodyGid), 0);
    const fs::path p = t.Dir / "nobodys" / name;
    WriteFileBytes(p, "old text\n");
    EXPECT_EQ(chown(p.c_str(), owner, testsupport::NobodyGid), 0);
    EXPECT_EQ(chmod(p.c_str(), mode), 0);
    if (acl && testsupport::RunProgram("setfacl", {"-m", "u:12345:rw,g::rw", p.string()},
                                       testsupport::EnvironmentWith({}), true) != 0)
        return {p, true, "setfacl could not set an ACL here"};
    return {p, true, {}};
}

TEdgeTarget Plain(const fs::path& p)
{
    return {p, false, {}};
}

const TEdgeCase EdgeCases[] = {
    {"NameOfNameMax", [](TScene& t) { return Plain(t.LongName(NAME_MAX).Name); }},
    {"PathOfPathMaxLessOne", [](TScene& t) { return Plain(t.PathOfLength(PATH_MAX - 1).Name); }},
    {"FileDeletedAfterOpen",
     [](TScene& t) {
         WriteFileBytes(t.Dir / "gone.txt", "opened\n");
         LoadTextFile(&t.Memo, (t.Dir / "gone.txt").string());
         fs::remove(t.Dir / "gone.txt");
         return Plain(t.Dir / "gone.txt");
     }},
    {"OtherUsersGroupWritableFile",
     [](TScene& t) { return OwnedForNobody(t, "shared.txt", 0, 0664, false); }},
    {"OwnFileWithSetIdBitsAndAnAcl",
     [](TScene& t) { return OwnedForNobody(t, "setid.txt", testsupport::NobodyUid, 06770, true); }},
};

void PrintTo(const TEdgeCase& c, std::ostream* os)
{
    *os << c.Title;
}

INSTANTIATE_TEST_SUITE_P(Save, SavedAtTheEdge, testing::ValuesIn(EdgeCases),
                         [](const testing::TestParamInfo<TEdgeCase>& param) { return param.param.Title; });

} // namespace
