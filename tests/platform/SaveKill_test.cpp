// The kill table: the save driver killed with SIGKILL at each system call of its save in turn (strace
// injects the signal as the call is entered, so the call never runs), on the rename, in-place and
// new-file paths. After every kill the file holds the old or the new text whole, or the old text is whole
// in its backup copy; the next save leaves no temporary file behind and never removes a backup that may
// hold the only whole old text. SIGTERM, SIGHUP and SIGINT end a save only once it is complete, and one
// that was ignored before stays ignored.
#include "tests/support/Processes.h"
#include "tests/support/Reasons.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TRun;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

std::string Lines(const char* word, std::size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += std::string(word) + " line " + std::to_string(1000 + i) + "\r\n";
    return text;
}

// The new text is shorter than the old, so that a rewrite in place that stops before its truncation
// leaves the tail of the old text behind.
const std::string OldText = Lines("old", 4000);
const std::string NewText = Lines("new", 2500);
const std::string NextText = "the next save\r\n";

struct TPathCase {
    const char* Title;
    bool Exists;                    // f.txt holds the old text
    bool HardLinked;                // g.txt is a second link to it: the save rewrites it in place
    std::set<std::string> Outcomes; // each of these must show at some kill point, and no other
};

// The temporary file has a name only from just before the replace, and the old file just after it; a new
// file gets its name with its whole text; the backup copy gets its name once it holds the old text.
const TPathCase Paths[] = {
    {"rename", true, false, {"old", "old, temporary file", "new, temporary file", "new"}},
    {"in place",
     true,
     true,
     {"old", "old, old in backup", "torn, old in backup", "new, old in backup", "new"}},
    {"new file", false, false, {"none", "new"}},
};

// One system call of the save: its name and which call of that name it is since the process began.
struct TCall {
    std::string Name;
    int Occurrence;
    std::string Line; // as strace shows it
};

// The folder a save runs in, made again before every run at the same path, so that every run makes the
// same calls.
class TKillScene {
public:
    explicit TKillScene(const TPathCase& path) : FPath(path)
    {
        WriteFileBytes(FDir / "new.txt", NewText);
        WriteFileBytes(FDir / "next.txt", NextText);
        FEnv = testsupport::EnvironmentWith({"LC_ALL=C"});
        for (auto& entry : FEnv)
            if (entry.starts_with("ASAN_OPTIONS="))
                entry += ":detect_leaks=0"; // the leak check cannot stop a process that strace traces
    }

    fs::path Folder() const { return FDir / "run"; }

    void Reset() const
    {
        fs::remove_all(Folder());
        fs::create_directory(Folder());
        if (FPath.Exists)
            WriteFileBytes(Folder() / "f.txt", OldText);
        if (FPath.HardLinked)
            fs::create_hard_link(Folder() / "f.txt", Folder() / "g.txt");
    }

    // The driver saving the new (or next) text to f.txt, under strace with the given options when there
    // are any; with nohup, SIGHUP is ignored from the start.
    TRun Save(const std::vector<std::string>& strace, bool next = false, bool nohup = false,
              const char* race = nullptr) const
    {
        std::vector<std::string> env = FEnv;
        if (race != nullptr)
            env.push_back(std::string("FAYLY_RACE=") + race);
        std::vector<std::string> args = strace;
        args.insert(args.end(), {FAYLY_SAVE_DRIVER, Folder().string(), "f.txt",
                                 (FDir / (next ? "next.txt" : "new.txt")).string()});
        if (strace.empty())
            return testsupport::RunCapturing(FAYLY_SAVE_DRIVER, {args.begin() + 1, args.end()}, env);
        if (!nohup)
            return testsupport::RunCapturing("strace", args, env);
        args.insert(args.begin(), "strace");
        return testsupport::RunCapturing("nohup", args, env);
    }

    // The calls between the driver's two markers, from a run traced whole.
    std::vector<TCall> SaveCalls() const
    {
        Reset();
        const fs::path log = FDir / "trace.log";
        const TRun run = Save({"-o", log.string()});
        EXPECT_EQ(run.Output, "saved") << FPath.Title;
        std::vector<TCall> all;
        std::vector<std::size_t> markers;
        std::map<std::string, int> seen;
        std::istringstream lines(ReadFileBytes(log));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t paren = line.find('(');
            if (line.empty() || line[0] < 'a' || line[0] > 'z' || paren == std::string::npos)
                continue;
            const std::string name = line.substr(0, paren);
            if (name == "getppid")
                markers.push_back(all.size());
            all.push_back({name, ++seen[name], line});
        }
        if (markers.size() < 2)
            return {};
        const std::size_t begin = markers[markers.size() - 2] + 1;
        return {all.begin() + static_cast<std::ptrdiff_t>(begin),
                all.begin() + static_cast<std::ptrdiff_t>(markers.back())};
    }

    // A run with the signal injected as the call is entered.
    TRun SaveWithSignalAt(const TCall& call, const char* signal, bool nohup = false) const
    {
        Reset();
        return Save(
            {"-o", "/dev/null", "-e", "trace=" + call.Name, "-e",
             "inject=" + call.Name + ":signal=" + signal + ":when=" + std::to_string(call.Occurrence)},
            false, nohup);
    }

    // A run in which the call fails with the error (every call of its name from that one on, with onward).
    TRun SaveFailingAt(const TCall& call, const char* error, bool onward = false) const
    {
        Reset();
        return Save({"-o", "/dev/null", "-e", "trace=" + call.Name, "-e",
                     "inject=" + call.Name + ":error=" + error + ":when=" + std::to_string(call.Occurrence) +
                         (onward ? "+" : "")});
    }

    // A run under a limit on the size of files the process may write.
    TRun SaveUnderFileSizeLimit(int bytes) const
    {
        Reset();
        return testsupport::RunCapturing("prlimit",
                                         {"--fsize=" + std::to_string(bytes), FAYLY_SAVE_DRIVER,
                                          Folder().string(), "f.txt", (FDir / "new.txt").string()},
                                         FEnv);
    }

    // A run in which another program acts on f.txt (see the driver) as the call is entered.
    TRun SaveRacedAt(const TCall& call, const std::string& race) const
    {
        Reset();
        const std::string action = race == "save" ? "save:" + (FDir / "next.txt").string() : race;
        return Save({"-o", "/dev/null", "-e", "trace=" + call.Name, "-e",
                     "inject=" + call.Name + ":signal=SIGUSR1:when=" + std::to_string(call.Occurrence)},
                    false, false, action.c_str());
    }

private:
    TTempDir FDir;
    const TPathCase& FPath;
    std::vector<std::string> FEnv;
};

// What the folder holds, told in the words of the table.
struct TState {
    std::optional<std::string> Target, Backup;
    mode_t BackupMode = 0;
    bool LinkIntact = true;
    int Temporaries = 0;
    std::vector<std::string> Strangers; // anything else
};

TState Look(const fs::path& folder, bool hardLinked)
{
    TState s;
    for (const auto& [name, bytes] : testsupport::FolderSnapshot(folder)) {
        if (name == "f.txt")
            s.Target = bytes;
        else if (name == "f.txt.fayly-backup")
            s.Backup = bytes;
        else if (name.starts_with(".fayly-save-"))
            ++s.Temporaries;
        else if (name == "seen" || name == "second.out") // notes of the race table's other program
            continue;
        else if (name != "g.txt" || !hardLinked)
            s.Strangers.push_back(name);
    }
    struct stat backup {};
    if (s.Backup && lstat((folder / "f.txt.fayly-backup").c_str(), &backup) == 0)
        s.BackupMode = backup.st_mode & 07777;
    if (hardLinked) {
        struct stat f {};
        struct stat g {};
        s.LinkIntact = lstat((folder / "f.txt").c_str(), &f) == 0 &&
                       lstat((folder / "g.txt").c_str(), &g) == 0 && f.st_ino == g.st_ino && f.st_nlink == 2;
    }
    return s;
}

std::string Describe(const TState& s)
{
    std::string text = !s.Target              ? "none"
                       : *s.Target == OldText ? "old"
                       : *s.Target == NewText ? "new"
                                              : "torn";
    if (s.Backup)
        text += *s.Backup == OldText ? ", old in backup" : ", backup of other bytes";
    if (s.Temporaries > 0)
        text += ", temporary file";
    return text;
}

// Nothing lost: the file whole, old or new, or else the old text whole in the backup copy, which only its
// owner may read.
::testing::AssertionResult NothingLost(const TState& s)
{
    const bool whole = !s.Target || *s.Target == OldText || *s.Target == NewText;
    if (!s.Strangers.empty())
        return ::testing::AssertionFailure() << "a stranger in the folder: " << s.Strangers.front();
    if (!s.LinkIntact)
        return ::testing::AssertionFailure() << "the hard links were split";
    if (s.Backup && *s.Backup != OldText)
        return ::testing::AssertionFailure() << "a backup that is not the old text";
    if (s.Backup && s.BackupMode != 0600 && s.BackupMode != 0400) {
        std::ostringstream mode;
        mode << std::oct << s.BackupMode;
        return ::testing::AssertionFailure() << "a backup others may read: mode " << mode.str();
    }
    if (!whole && !s.Backup)
        return ::testing::AssertionFailure() << "the file is torn and no backup holds the old text";
    return ::testing::AssertionSuccess();
}

bool StraceRuns()
{
    static const bool runs = testsupport::RunProgram("strace", {"-o", "/dev/null", "true"},
                                                     testsupport::EnvironmentWith({}), true) == 0;
    return runs;
}

bool KilledBy(const TRun& run, int signal)
{
    return run.Status != -1 && WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == signal;
}

TEST(SaveKilled, AtEverySystemCallLosesNothing)
{
    if (!StraceRuns())
        GTEST_SKIP() << "needs strace";
    for (const TPathCase& path : Paths) {
        SCOPED_TRACE(path.Title);
        const TKillScene scene(path);
        const std::vector<TCall> calls = scene.SaveCalls();
        ASSERT_FALSE(calls.empty()) << "the save was not found in the trace";
        std::set<std::string> outcomes;
        // Rows of the table: consecutive calls with the same outcome share one.
        struct TRow {
            std::string First, Last, Outcome;
        };
        std::vector<TRow> rows;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const TCall& call = calls[i];
            const std::string label = std::to_string(i + 1) + " " + call.Name;
            SCOPED_TRACE(label);
            const TRun killed = scene.SaveWithSignalAt(call, "SIGKILL");
            ASSERT_TRUE(KilledBy(killed, SIGKILL)) << "the call was not reached: " << killed.Output;
            const TState state = Look(scene.Folder(), path.HardLinked);
            EXPECT_TRUE(NothingLost(state));
            const std::string outcome = Describe(state);
            outcomes.insert(outcome);

            // The next save: it removes the temporary file; a backup that differs from the file may hold
            // the only whole old text, so it stays and the save is refused, saying what it is, unless the
            // save that made it marked it spent once the new text was synced.
            const TRun next = scene.Save({}, true);
            const TState after = Look(scene.Folder(), path.HardLinked);
            EXPECT_EQ(after.Temporaries, 0) << "a temporary file left by the kill stayed";
            std::string nextOutcome;
            if (state.Backup && state.Backup != state.Target && state.BackupMode != 0400) {
                EXPECT_EQ(next.Output, "EFCreateError: " + testsupport::BackupLeftMessage(
                                                               scene.Folder() / "f.txt",
                                                               scene.Folder() / "f.txt.fayly-backup"));
                EXPECT_EQ(after.Target, state.Target);
                EXPECT_EQ(after.Backup, state.Backup);
                nextOutcome = "refused, backup kept";
            } else {
                EXPECT_EQ(next.Output, "saved");
                EXPECT_EQ(after.Target, NextText);
                EXPECT_FALSE(after.Backup) << "the backup stayed after a save that completed";
                nextOutcome = "saved";
            }
            std::string row = outcome;
            row += " | next save: " + nextOutcome;
            if (!rows.empty() && rows.back().Outcome == row)
                rows.back().Last = label;
            else
                rows.push_back({label, label, std::move(row)});
        }
        EXPECT_EQ(outcomes, path.Outcomes);
        std::cout << "kill table, " << path.Title << " (" << calls.size() << " calls):\n";
        for (const auto& row : rows)
            std::cout << "  " << row.First << (row.Last != row.First ? " .. " + row.Last : "") << ": "
                      << row.Outcome << "\n";
    }
}

// The race table: at each system call of the save in turn, another program replaces f.txt by a rename
// (as editors, sed -i and version control do), deletes it, puts a folder in its place, or saves it with
// fayly too. A save that says "saved" has its text at the name, unless the other program acted after the
// text was there; one that does not leaves the other program's work as it made it. Whatever happens,
// nothing is left beside the file, and a second link of a file rewritten in place holds a whole text.
TEST(SaveRaced, ByAnotherProgramAtEveryCall)
{
    if (!StraceRuns())
        GTEST_SKIP() << "needs strace";
    const char* const races[] = {"replace", "delete", "folder", "save"};
    for (const TPathCase& path : Paths) {
        const TKillScene scene(path);
        const std::vector<TCall> calls = scene.SaveCalls();
        ASSERT_FALSE(calls.empty()) << "the save was not found in the trace";
        for (const std::string race : races) {
            if (!path.Exists && race == "delete")
                continue;
            SCOPED_TRACE(std::string(path.Title) + ", " + race);
            std::set<std::string> outcomes;
            for (std::size_t i = 0; i < calls.size(); ++i) {
                SCOPED_TRACE(std::to_string(i + 1) + " " + calls[i].Name);
                const TRun run = scene.SaveRacedAt(calls[i], race);
                const fs::path folder = scene.Folder();
                const auto noted = [&](const char* name) {
                    return fs::exists(folder / name) ? ReadFileBytes(folder / name) : std::string();
                };
                const std::string seen = noted("seen");
                ASSERT_FALSE(seen.empty()) << "the other program did not act: " << run.Output;
                const bool textWasThere = seen == "new";
                const std::string second = noted("second.out");
                const TState state = Look(folder, path.HardLinked);
                EXPECT_EQ(state.Temporaries, 0) << "a temporary file left beside the file";
                EXPECT_FALSE(state.Backup) << "a backup copy left beside the file";
                const std::string at = fs::is_directory(folder / "f.txt") ? "folder"
                                       : !state.Target                    ? "none"
                                       : *state.Target == NewText         ? "new"
                                       : *state.Target == NextText        ? "next"
                                       : *state.Target == OldText         ? "old"
                                       : *state.Target == "their text\n"  ? "theirs"
                                                                          : "torn";
                const bool saved = run.Output == "saved";
                const bool secondSaved = second == "saved";
                std::string outcome = (saved ? "saved, " : "refused, ") + at;
                if (race == "save")
                    outcome += secondSaved ? ", second saved" : ", second refused";
                outcomes.insert(outcome);
                EXPECT_NE(at, "torn");
                if (saved && !textWasThere) {
                    EXPECT_EQ(at, "new") << "said saved, and its text is not at the name";
                }
                if (!saved) {
                    // It says why: the other program's doing, or what the name holds now.
                    const bool why =
                        std::ranges::any_of(
                            std::initializer_list<const char*>{
                                testsupport::ReplacedText, testsupport::CreatedText, testsupport::InUseText},
                            [&](const char* reason) { return run.Output.ends_with(reason); }) ||
                        run.Output.ends_with(". Is a directory") ||
                        run.Output.ends_with(". No such file or directory");
                    EXPECT_TRUE((run.Output.starts_with("EFCreateError: ") ||
                                 run.Output.starts_with("EWriteError: Stream write error. ")) &&
                                why)
                        << run.Output;
                    const std::string expected = race == "replace"  ? "theirs"
                                                 : race == "delete" ? "none"
                                                 : race == "folder" ? "folder"
                                                 : secondSaved      ? "next"
                                                                    : (path.Exists ? "old" : "none");
                    EXPECT_EQ(at, expected) << "the other program's work was undone: " << run.Output;
                }
                if (path.HardLinked) {
                    const std::string linked = ReadFileBytes(folder / "g.txt");
                    EXPECT_TRUE(linked == OldText || linked == NewText || linked == NextText)
                        << "the second link holds no whole text";
                }
            }
            std::cout << "race table, " << path.Title << ", " << race << ":";
            for (const auto& o : outcomes)
                std::cout << " [" << o << "]";
            std::cout << "\n";
        }
    }
}

// The system refusing one call of the save, or a kind of call from one on: a file system that cannot
// reserve space, make a file without a name or trade two names; a backup copy whose removal, or the sync
// of that removal, fails after the new text is in place. Each save ends whole, saying what it could not
// do, and the next save of the file works and leaves nothing beside it.
TEST(SaveFaulted, WhereTheSystemRefusesACall)
{
    if (!StraceRuns())
        GTEST_SKIP() << "needs strace";
    // The call a row fails: the first of its name whose line holds the text, after the call of the
    // backup copy's removal where the row says so.
    const auto pick = [](const std::vector<TCall>& calls, const char* name, const char* holding,
                         bool afterRemoval) -> std::optional<std::size_t> {
        std::size_t from = 0;
        if (afterRemoval) {
            while (from < calls.size() && !(calls[from].Name == "unlinkat" &&
                                            calls[from].Line.find("fayly-backup") != std::string::npos))
                ++from;
        }
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].Name == name && calls[i].Line.find(holding) != std::string::npos)
                return i;
        return std::nullopt;
    };
    const struct {
        const char* Title;
        const TPathCase& Path;
        const char* Call;
        const char* Holding;
        const char* Error;
        const char* Reason; // of the message, "" where the save says nothing
        bool AfterRemoval;
        bool Onward;
        bool BackupKept; // the spent backup copy stays beside the file until the next save
    } rows[] = {
        {"no reservation", Paths[1], "fallocate", "", "EOPNOTSUPP", "", false, true, false},
        {"no file without a name, replacing", Paths[0], "openat", "O_TMPFILE", "EOPNOTSUPP", "", false, false,
         false},
        {"no file without a name, in place", Paths[1], "openat", "O_TMPFILE", "EOPNOTSUPP", "", false, false,
         false},
        {"no file without a name, new file", Paths[2], "openat", "O_TMPFILE", "EOPNOTSUPP", "", false, false,
         false},
        {"no trading of names", Paths[0], "renameat2", "RENAME_EXCHANGE", "EINVAL", "", false, false, false},
        {"the backup copy not removed", Paths[1], "unlinkat", "fayly-backup", "EIO", "Input/output error",
         false, false, true},
        {"the backup copy's removal not synced", Paths[1], "fsync", "", "EIO", "Input/output error", true,
         false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Title);
        const TKillScene scene(row.Path);
        const std::vector<TCall> calls = scene.SaveCalls();
        const std::optional<std::size_t> at = pick(calls, row.Call, row.Holding, row.AfterRemoval);
        ASSERT_TRUE(at) << "the save makes no such call";
        const TRun run = scene.SaveFailingAt(calls[*at], row.Error, row.Onward);
        const fs::path folder = scene.Folder();
        if (*row.Reason == '\0')
            EXPECT_EQ(run.Output, "saved");
        else
            EXPECT_EQ(run.Output, "EWriteError: Файл \"" + (folder / "f.txt").string() +
                                      "\" сохранён, но копия его прежнего текста \"" +
                                      (folder / "f.txt.fayly-backup").string() +
                                      "\" может остаться рядом: её не удалось удалить (" + row.Reason +
                                      "). Её можно удалить; следующее сохранение файла тоже её удалит");
        const TState state = Look(folder, row.Path.HardLinked);
        EXPECT_TRUE(NothingLost(state));
        EXPECT_EQ(Describe(state), row.BackupKept ? "new, old in backup" : "new");
        EXPECT_EQ(state.BackupMode, row.BackupKept ? 0400 : 0);
        const TRun next = scene.Save({}, true);
        EXPECT_EQ(next.Output, "saved");
        const TState after = Look(folder, row.Path.HardLinked);
        EXPECT_EQ(after.Target, NextText);
        EXPECT_FALSE(after.Backup);
        EXPECT_EQ(after.Temporaries, 0);
    }
}

// A limit on the size of files (ulimit -f) fails the save with the system's reason, on both of its paths;
// the process is not killed and the old text stays as it was.
TEST(SaveFaulted, UnderAFileSizeLimit)
{
    for (const TPathCase& path : {Paths[0], Paths[1]}) {
        SCOPED_TRACE(path.Title);
        const TKillScene scene(path);
        const TRun run = scene.SaveUnderFileSizeLimit(1024);
        EXPECT_FALSE(KilledBy(run, SIGXFSZ));
        EXPECT_EQ(run.Output, "EWriteError: Stream write error. File too large");
        const TState state = Look(scene.Folder(), path.HardLinked);
        EXPECT_EQ(Describe(state), "old");
        EXPECT_TRUE(NothingLost(state));
    }
}

TEST(SaveKilled, ByTermHupOrIntOnlyOnceTheSaveIsComplete)
{
    if (!StraceRuns())
        GTEST_SKIP() << "needs strace";
    const struct {
        const TPathCase& Path;
        const char* Call; // the first call of this name in the save
        const char* SignalName;
        int Signal;
        bool Nohup = false;
    } cases[] = {
        {Paths[1], "ftruncate", "SIGTERM", SIGTERM}, // in place, the new text written over the old
        {Paths[0], "fsync", "SIGHUP", SIGHUP},       // the temporary file not yet in place
        {Paths[2], "linkat", "SIGINT", SIGINT},      // the new file not yet under its name
        {Paths[1], "ftruncate", "SIGHUP", SIGHUP, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Path.Title) + ", " + c.SignalName + " at " + c.Call +
                     (c.Nohup ? ", nohup" : ""));
        const TKillScene scene(c.Path);
        const std::vector<TCall> calls = scene.SaveCalls();
        const auto call =
            std::find_if(calls.begin(), calls.end(), [&](const TCall& k) { return k.Name == c.Call; });
        ASSERT_NE(call, calls.end()) << "the save makes no such call";
        const TRun run = scene.SaveWithSignalAt(*call, c.SignalName, c.Nohup);
        if (c.Nohup)
            EXPECT_EQ(run.Output, "saved") << "status " << run.Status;
        else
            EXPECT_TRUE(KilledBy(run, c.Signal)) << "status " << run.Status << ", " << run.Output;
        const TState state = Look(scene.Folder(), c.Path.HardLinked);
        EXPECT_EQ(Describe(state), "new");
        EXPECT_TRUE(NothingLost(state));
    }
}

} // namespace
