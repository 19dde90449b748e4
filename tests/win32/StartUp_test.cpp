// How fayly.exe starts: the show command it takes, and the last-resort box of a broken layout.
#include "tests/win32/WindowTesting.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace wintest;
using namespace std::string_literals;

TEST(ShowCommand, ThreeMaximisesSevenMinimisesTheApplicationElseNormal)
{
    // The start-up record is filled by hand, so the mapping is checked without starting a process;
    // only the flags and the show word vary.
    const auto command = [](DWORD flags, WORD show) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = flags;
        si.wShowWindow = show;
        return MainFormShowCommand(si);
    };
    // Without STARTF_USESHOWWINDOW there is no show command.
    EXPECT_EQ(command(0, SW_SHOWMAXIMIZED), SW_SHOWNORMAL);
    // Only SW_SHOWMAXIMIZED (3) and SW_SHOWMINNOACTIVE (7) come back as themselves. The other
    // minimising commands, SW_MINIMIZE (6) and SW_SHOWMINIMIZED (2), give SW_SHOWNORMAL, as does
    // SW_HIDE.
    const std::pair<WORD, int> cases[] = {
        {SW_SHOWMAXIMIZED, SW_SHOWMAXIMIZED}, {SW_SHOWMINNOACTIVE, SW_SHOWMINNOACTIVE},
        {SW_SHOWNORMAL, SW_SHOWNORMAL},       {SW_HIDE, SW_SHOWNORMAL},
        {SW_MINIMIZE, SW_SHOWNORMAL},         {SW_SHOWMINIMIZED, SW_SHOWNORMAL},
        {SW_SHOWDEFAULT, SW_SHOWNORMAL}};
    for (const auto& [show, expected] : cases)
        EXPECT_EQ(command(STARTF_USESHOWWINDOW, show), expected) << show;
}

// A program of the build started as a shortcut starts it: with a show command.
class TStarted {
public:
    // Started stays false when the variable is unset or the process can't be created; the tests
    // then skip.
    TStarted(const char* variable, WORD show)
    {
        const char* unixPath = std::getenv(variable);
        if (unixPath == nullptr)
            return;
        // Wine maps drive Z: to the Unix root, so /build/a.exe becomes Z:\build\a.exe.
        std::string path = "Z:"s + unixPath;
        for (char& c : path)
            if (c == '/')
                c = '\\';
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
        // The quotes keep a path with spaces together as one argument. The line is a string of its
        // own because CreateProcessA takes a non-const pointer to it.
        std::string line = "\"" + path + "\"";
        Started = CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                                 &FProcess) != FALSE;
    }
    // Also runs when a failed assertion leaves a test early, so a program still running then is
    // ended here rather than left behind.
    ~TStarted()
    {
        if (!Started)
            return;
        if (WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(FProcess.hProcess, 99);
        // TerminateProcess returns before the process is gone, so its end is waited for, at most
        // 10 seconds.
        WaitForSingleObject(FProcess.hProcess, 10000);
        CloseHandle(FProcess.hThread);
        CloseHandle(FProcess.hProcess);
    }
    // The process's top-level window of the class, once there is one; null after 10 seconds.
    HWND Find(const char* className) const
    {
        for (int i = 0; i < 500; ++i) {
            std::pair<DWORD, HWND> search{FProcess.dwProcessId, nullptr};
            std::string wanted = className;
            // A lambda passed as a Windows callback can't capture, so the search and the wanted
            // class travel through the LPARAM as a pair of pointers.
            auto data = std::make_pair(&search, &wanted);
            EnumWindows(
                [](HWND w, LPARAM l) -> BOOL {
                    auto* d = reinterpret_cast<decltype(data)*>(l);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    char name[64] = {};
                    GetClassNameA(w, name, sizeof name);
                    // The process id is compared too, so a window of the same class in another
                    // process is not taken.
                    if (pid == d->first->first && *d->second == name) {
                        d->first->second = w;
                        // FALSE ends the enumeration, which keeps the first match.
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&data));
            if (search.second != nullptr)
                return search.second;
            Sleep(20);
        }
        return nullptr;
    }
    // The exit code once the process has ended, or STILL_ACTIVE after 10 seconds.
    DWORD Exit() const
    {
        // Stays as it is when the wait times out, so a hung program fails a comparison with 0 or
        // 1.
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(FProcess.hProcess, 10000) == WAIT_OBJECT_0)
            GetExitCodeProcess(FProcess.hProcess, &code);
        return code;
    }
    bool Started = false;

private:
    // Holds real handles only while Started is true; Find and Exit rely on that.
    PROCESS_INFORMATION FProcess{};
};

// Polls every 20 ms, up to 500 times, about 10 seconds. The condition is tried before the first
// sleep, so one that already holds costs no delay.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        Sleep(20);
    }
    return false;
}

TEST(StartUp, FaylyExeTakesTheShowCommandOfItsStart)
{
    for (int command : {SW_SHOWNORMAL, SW_SHOWMAXIMIZED, SW_SHOWMINNOACTIVE, SW_SHOWDEFAULT}) {
        const auto show = static_cast<WORD>(command);
        SCOPED_TRACE(show);
        // Made anew for each command; its destructor ends the process before the next one starts.
        const TStarted fayly("FAYLY_EXE", show);
        if (!fayly.Started)
            GTEST_SKIP() << "FAYLY_EXE names no program";
        HWND app = fayly.Find("TApplication");
        // EnumWindows lists hidden windows too, so the form is found even while it is not shown;
        // visibility is waited for separately below.
        HWND form = fayly.Find("TFaylyForm");
        ASSERT_NE(app, nullptr);
        ASSERT_NE(form, nullptr);
        char title[64] = {};
        GetWindowTextA(app, title, sizeof title);
        EXPECT_STREQ(title, "Fayly");
        if (show == SW_SHOWMINNOACTIVE) {
            // The application waits on the taskbar; its form comes up once it is restored.
            ASSERT_TRUE(WaitFor([&] { return IsIconic(app) != FALSE; }));
            // That something does not appear can't be polled for, so the form gets a moment in
            // which it could wrongly show.
            Sleep(200);
            EXPECT_FALSE(IsWindowVisible(form));
            ShowWindow(app, SW_RESTORE);
        }
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(form) != FALSE; }));
        EXPECT_EQ(IsZoomed(form) != FALSE, show == SW_SHOWMAXIMIZED);
        EXPECT_FALSE(IsIconic(form));
        // A maximised window fills the screen's work area, so the stored bounds apply only to the
        // other commands.
        if (show != SW_SHOWMAXIMIZED) {
            EXPECT_EQ(OuterBounds(form), MainWindowBounds);
        }
        PostMessageA(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(fayly.Exit(), 0u);
    }
}

TEST(StartUp, ABrokenLayoutShowsTheLastResortBoxAndEndsWithExitCode1)
{
    const TStarted broken("FAYLY_BROKEN", SW_SHOWNORMAL);
    if (!broken.Started)
        GTEST_SKIP() << "FAYLY_BROKEN names no program";
    // The system's class for dialogs, which message boxes share.
    HWND box = broken.Find("#32770");
    ASSERT_NE(box, nullptr);
    // Its texts are set once it has set itself up, before it is shown.
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(box) != FALSE; }));
    EXPECT_EQ(WindowText(box), "Application Error");
    char text[512] = {};
    // 0xFFFF is the id of a message box's text control.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    // The address differs between runs, so any 16 upper-case hex digits pass; the rest must match
    // whole, with either kind of line break.
    EXPECT_TRUE(std::regex_match(text, std::regex("Exception EReadError in module broken_layout\\.exe at "
                                                  "[0-9A-F]{16}\\.\r?\nLayout line 4: class TNoSuchButton "
                                                  "not found\\.")))
        << text;
    // The same message a click on OK sends; the process ends only after the box is answered.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(broken.Exit(), 1u);
}

} // namespace
