// Signals held for the time of a save, so that it completes or is undone before the process goes.
#include "platform/posix/HeldSignals_p.h"

#include <atomic>
#include <csignal>
#include <iterator>

namespace posixfiles {

namespace {

// SIGTERM, SIGHUP and SIGINT during a save are noted and delivered again once it has ended, so that the
// save completes or is undone before the process goes: the end it would have had, only later. Saves run
// on the one UI thread; the actions are the whole process's, so whichever thread gets the signal notes it.
// SIGXFSZ is ignored meanwhile: a file-size limit then fails the write (EFBIG) instead of the process.
constexpr int HeldSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction PreviousActions[std::size(HeldSignals)];
struct sigaction PreviousFileSizeAction;
std::atomic<int> PendingSignal{0};
int HoldDepth = 0;

extern "C" void NoteSignal(int signal)
{
    PendingSignal.store(signal);
}

} // namespace

void HoldSignals()
{
    if (HoldDepth++ > 0)
        return;
    struct sigaction note {};
    note.sa_handler = NoteSignal;
    note.sa_flags = SA_RESTART;
    sigfillset(&note.sa_mask);
    for (std::size_t i = 0; i < std::size(HeldSignals); ++i)
        sigaction(HeldSignals[i], &note, &PreviousActions[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &PreviousFileSizeAction);
}

// The previous actions back; a noted signal is raised again under them (one ignored before stays so).
void ReleaseSignals()
{
    if (--HoldDepth > 0)
        return;
    for (std::size_t i = 0; i < std::size(HeldSignals); ++i)
        sigaction(HeldSignals[i], &PreviousActions[i], nullptr);
    sigaction(SIGXFSZ, &PreviousFileSizeAction, nullptr);
    if (const int signal = PendingSignal.exchange(0))
        raise(signal);
}

} // namespace posixfiles
