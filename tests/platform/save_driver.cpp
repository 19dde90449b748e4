// One save and nothing else, for the kill and race tables: `fayly_save_driver FOLDER NAME TEXTFILE` saves
// the bytes of TEXTFILE to NAME within FOLDER in two slices, as SaveTextFile writes a slice at a time, and
// prints "saved" or the failure. Two getppid() calls mark where the save begins and ends in a trace.
//
// With FAYLY_RACE set, SIGUSR1 (which the race table has strace send at one call of the save) makes the
// driver act once as another program on NAME at that moment: "replace" renames a file of its own over
// it, "delete" removes it, "folder" puts a folder in its place, and "save:TEXTFILE" runs a second driver
// saving that text to it (its outcome in FOLDER/second.out). Before it acts it notes in FOLDER/seen
// whether NAME already held this driver's text. Only async-signal-safe calls are made in the handler.
#include "platform/Files.h"
#include "platform/SysUtils.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Text;
const char* Race = nullptr;
const char* Name = nullptr;
const char* Self = nullptr;
volatile sig_atomic_t Acted = 0;

// True when the file at Name holds exactly Text.
bool NameHoldsText()
{
    const int fd = open(Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    static char buffer[1 << 20];
    std::size_t at = 0;
    bool same = true;
    for (ssize_t n; same && (n = read(fd, buffer, sizeof buffer)) > 0; at += static_cast<std::size_t>(n))
        same = at + static_cast<std::size_t>(n) <= Text.size() &&
               std::memcmp(buffer, Text.data() + at, static_cast<std::size_t>(n)) == 0;
    close(fd);
    return same && at == Text.size();
}

void Note(const char* file, const char* text)
{
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = write(fd, text, std::strlen(text));
        close(fd);
    }
}

extern "C" void ActAsAnotherProgram(int)
{
    if (Acted)
        return;
    Acted = 1;
    const int saved = errno;
    Note("seen", NameHoldsText() ? "new" : "not new");
    if (std::strcmp(Race, "replace") == 0) {
        Note("theirs.tmp", "their text\n");
        rename("theirs.tmp", Name);
    } else if (std::strcmp(Race, "delete") == 0) {
        unlink(Name);
    } else if (std::strcmp(Race, "folder") == 0) {
        unlink(Name);
        mkdir(Name, 0755);
    } else if (std::strncmp(Race, "save:", 5) == 0) {
        const pid_t child = fork();
        if (child == 0) {
            const int out = open("second.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            unsetenv("FAYLY_RACE");
            execl(Self, Self, ".", Name, Race + 5, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    errno = saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || chdir(argv[1]) != 0)
        return 2;
    std::ifstream in(argv[3], std::ios::binary);
    Text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Name = argv[2];
    Self = argv[0];
    Race = std::getenv("FAYLY_RACE");
    if (Race != nullptr) {
        struct sigaction act {};
        act.sa_handler = ActAsAnotherProgram;
        act.sa_flags = SA_RESTART;
        sigaction(SIGUSR1, &act, nullptr);
    }
    std::string outcome = "saved";
    getppid();
    try {
        TSafeSave save(Name);
        save.Write(std::string_view(Text).substr(0, Text.size() / 2));
        save.Write(std::string_view(Text).substr(Text.size() / 2));
        save.Commit();
    } catch (const Exception& e) {
        outcome = std::string(e.ClassName()) + ": " + e.Message();
    }
    getppid();
    std::fputs(outcome.c_str(), stdout);
    return outcome == "saved" ? 0 : 1;
}
