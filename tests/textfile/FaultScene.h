#pragma once
// What the failure tables of tests/textfile share: system calls failed at an exact moment through
// libfiu's POSIX wrappers (the test binary runs such a case again under them), root without the
// capabilities that override permissions, and a scene of a fresh folder and a memo in which a case
// makes its cause. A case shows the exact message and leaves the memo, the old file and its folder as
// they were; the next save works.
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
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#if defined(FIU_ENABLE)
#include <fiu-control.h>
#include <fiu.h>
#endif

namespace faults {

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::ReadFileBytes;
using testsupport::TCMessages;
using testsupport::TTarget;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

inline constexpr const char* FiuChildVariable = "FAYLY_FIU_CHILD";

inline bool InFiuChild()
{
    return std::getenv(FiuChildVariable) != nullptr;
}

// Runs the current test again in a child of this binary under libfiu's POSIX wrappers; fails when it
// failed there. The child's report goes to this test's output.
inline void RunUnderFiu()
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
inline TInjectionState Injection;

#if defined(FIU_ENABLE)
// The errno a libfiu point fails with, as the pointer it carries.
inline void* ErrorInfo(int error)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(error)); // NOLINT(performance-no-int-to-ptr)
}

inline int OnCall(const char*, int*, void**, unsigned*)
{
    ++Injection.Calls;
    if (Injection.BeforeCall != nullptr)
        Injection.BeforeCall(Injection.Calls);
    return Injection.Calls == Injection.FailAt || (Injection.Onward && Injection.Calls > Injection.FailAt)
               ? 1
               : 0;
}

inline int OnReduce(const char*, int*, void**, unsigned*)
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
        // libfiu takes the errno to fail with as the point's pointer.
        fiu_enable_external(i.Point, 1, ErrorInfo(i.Error), 0, OnCall);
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
inline ::testing::AssertionResult FiuIsActive()
{
#if defined(FIU_ENABLE)
    fiu_init(0);
    TTempDir dir;
    const int fd = open((dir / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    fiu_enable("posix/io/sync/fsync", 1, ErrorInfo(EIO), FIU_ONETIME);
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
inline std::string Lines(std::size_t size, const char* lineBreak)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(100000 + i) + lineBreak;
    return text;
}

inline std::string Repeated(const std::string& line, std::size_t times)
{
    std::string text;
    text.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += line;
    return text;
}

inline const std::string NewText = Lines(std::size_t{64} * 1024, "\r\n");

// Each entry's name, size and first bytes, for a failure report that stays readable.
inline std::string Describe(const std::map<std::string, std::string>& entries)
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
        WriteFileBytes(Dir / "small/f.txt", std::string(std::size_t{8} * 1024, 'o'));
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

// The case run in scene t: the exact message, and the memo, the old file and its folder as they were;
// the same memo saves to a good file at once.
inline void ExpectTheMessageAndNothingChanged(TScene& t, const TFaultCase& c)
{
    if (c.Injection.Point != nullptr && !InFiuChild()) {
        RunUnderFiu();
        return;
    }
    if (c.Injection.Point != nullptr) {
        ASSERT_TRUE(FiuIsActive());
    }
    if (c.Privilege != TPrivilege::Root && !testsupport::IsRoot())
        GTEST_SKIP() << "needs root to drop its capabilities";
    fs::permissions(t.Dir.Path(), fs::perms(0755));
    ASSERT_TRUE(t.Memo.SetTextBuf(NewText));
    const TTarget target = c.Setup(t);
    if (!target.Skip.empty())
        GTEST_SKIP() << target.Skip;
    const std::string memoBefore = t.Memo.GetText();
    const auto before = t.Folders(target);
    TCMessages english;
    int changes = 0;
    t.Memo.OnChange = [&](TObject*) { ++changes; };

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
                LoadTextFile(&t.Memo, target.Name);
            else
                SaveTextFile(&t.Memo, target.Name);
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
    const auto after = t.Folders(target);
    EXPECT_TRUE(after == before) << "the old file and its folder as they were, no temporary file\nbefore:"
                                 << Describe(before) << "\nafter:" << Describe(after);
    EXPECT_EQ(t.Memo.GetText(), memoBefore);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(WidgetOf(&t.Memo)->updatesEnabled());
    if (t.Fifo >= 0) {
        char unread[16];
        EXPECT_EQ(read(t.Fifo, unread, sizeof unread), 6) << "nothing was taken from the FIFO";
    }

    // The program goes on: the same memo saves to a good file at once.
    SaveTextFile(&t.Memo, (t.Dir / "afterwards.txt").string());
    EXPECT_EQ(ReadFileBytes(t.Dir / "afterwards.txt"), memoBefore);
}

inline void PrintTo(const TFaultCase& c, std::ostream* os)
{
    *os << c.Title;
}

} // namespace faults
