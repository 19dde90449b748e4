#pragma once
// Other processes and privileges for the file tests: a process that holds a lock, code run as an
// unprivileged user, the test binary run again under another locale, a small file system that fills up;
// and what the tests compare around them: a folder's content, the system's texts in English.
// Forked children call nothing of Qt and leave through _exit.

#include "tests/support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <locale.h>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

// The unprivileged user and group the tests drop to ("nobody", "nogroup").
constexpr uid_t NobodyUid = 65534;
constexpr gid_t NobodyGid = 65534;

inline bool IsRoot()
{
    return geteuid() == 0;
}

// A child process that holds an OFD lock (F_RDLCK or F_WRLCK) on the whole file until this is destroyed.
class TLockHolder {
public:
    // An OFD lock of that type, or with whole set a flock() lock (shared for F_RDLCK, else exclusive).
    TLockHolder(const std::filesystem::path& file, int type, bool whole = false)
    {
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("pipe failed");
        const std::string name = file.string();
        FPid = fork();
        if (FPid == 0) {
            close(ready[0]);
            int fd = open(name.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
            struct flock lock {};
            lock.l_type = static_cast<short>(type);
            lock.l_whence = SEEK_SET;
            const bool locked = whole ? flock(fd, (type == F_RDLCK ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0
                                      : fcntl(fd, F_OFD_SETLK, &lock) == 0;
            char ok = fd >= 0 && locked ? '1' : '0';
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char ok = '0';
        ssize_t n;
        do
            n = read(ready[0], &ok, 1);
        while (n < 0 && errno == EINTR);
        close(ready[0]);
        if (FPid < 0 || n != 1 || ok != '1') {
            Stop();
            throw std::runtime_error("the lock holder could not lock " + name);
        }
    }
    ~TLockHolder() { Stop(); }
    TLockHolder(const TLockHolder&) = delete;
    TLockHolder& operator=(const TLockHolder&) = delete;

private:
    void Stop()
    {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        FPid = -1;
    }

    pid_t FPid = -1;
};

// Everything a pipe gives until its writers are gone; the descriptor is closed.
inline std::string ReadToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// Runs action in a forked child and returns what it returned; "child died" when it crashed. With
// asNobody the child first drops to NobodyUid/NobodyGid without supplementary groups ("setresuid failed"
// when it could not).
inline std::string RunInChild(const std::function<std::string()>& action, bool asNobody = false)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        std::string result = "setresuid failed";
        if (!asNobody || (setgroups(0, nullptr) == 0 && setresgid(NobodyGid, NobodyGid, NobodyGid) == 0 &&
                          setresuid(NobodyUid, NobodyUid, NobodyUid) == 0)) {
            try {
                result = action();
            } catch (const std::exception& e) {
                result = std::string("exception: ") + e.what();
            }
        }
        const char* p = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            ssize_t n = write(out[1], p, left);
            if (n <= 0)
                _exit(1);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(out[1]);
    std::string result = ReadToEnd(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child died";
    return result;
}

inline std::string RunAsNobody(const std::function<std::string()>& action)
{
    return RunInChild(action, true);
}

// A program started with its arguments and the given environment (NAME=value each); stdout and stderr
// go to outFd and errFd where those are not -1. The child's id, or -1.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, int outFd, int errFd)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // A test run in the background inherits SIGINT ignored: the program starts with the default actions.
        for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
            std::signal(signal, SIG_DFL);
        if (outFd >= 0)
            dup2(outFd, 1);
        if (errFd >= 0)
            dup2(errFd, 2);
        execvpe(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Runs a program with its arguments and the given environment, waits for it and returns its exit
// status; -1 when it could not be started or did not exit normally.
inline int RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, bool quiet = false)
{
    const int null = quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    const pid_t pid = StartProgram(program, args, env, null, null);
    if (null >= 0)
        close(null);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// How a program ended: its wait status (-1 when it could not be started) and what it wrote to stdout.
struct TRun {
    int Status = -1;
    std::string Output;
};

inline TRun RunCapturing(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    TRun run;
    const pid_t pid = StartProgram(program, args, env, out[1], -1);
    close(out[1]);
    run.Output = ReadToEnd(out[0]);
    if (pid < 0 || waitpid(pid, &run.Status, 0) != pid)
        run.Status = -1;
    return run;
}

// This process's environment without the locale variables, plus the given entries.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.starts_with("LC_") || entry.starts_with("LANG=") || entry.starts_with("LANGUAGE=") ||
            entry.starts_with("LOCPATH="))
            continue;
        env.push_back(std::move(entry));
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A tmpfs of the given size mounted on an existing folder for the lifetime of this object (needs root).
class TTmpfsMount {
public:
    TTmpfsMount(const std::filesystem::path& folder, const char* size) : FFolder(folder)
    {
        const std::string options = std::string("size=") + size + ",mode=0755";
        FMounted = IsRoot() && mount("tmpfs", FFolder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TTmpfsMount()
    {
        if (FMounted)
            umount2(FFolder.c_str(), MNT_DETACH);
    }
    TTmpfsMount(const TTmpfsMount&) = delete;
    TTmpfsMount& operator=(const TTmpfsMount&) = delete;

    bool Mounted() const { return FMounted; }

private:
    std::filesystem::path FFolder;
    bool FMounted = false;
};

// Every entry of a folder with what it holds: a file's bytes, a symlink's target.
inline std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink())
            entries[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            entries[name] = ReadFileBytes(e.path());
        else
            entries[name] = "(other)";
    }
    return entries;
}

// The system's texts in English whatever the environment's language, for this thread (and the children
// it forks) only.
class TCMessages {
public:
    TCMessages() : FLocale(newlocale(LC_ALL_MASK, "C", nullptr)), FPrevious(uselocale(FLocale)) {}
    ~TCMessages()
    {
        uselocale(FPrevious);
        freelocale(FLocale);
    }
    TCMessages(const TCMessages&) = delete;
    TCMessages& operator=(const TCMessages&) = delete;

private:
    locale_t FLocale;
    locale_t FPrevious;
};

// What a failure case hands the operation: the name to pass and the full path its message must show.
struct TTarget {
    std::string Name, FullPath;
    std::string Skip; // non-empty: this machine cannot make the cause
};

} // namespace testsupport
