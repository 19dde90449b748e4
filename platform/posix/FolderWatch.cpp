// Folders watched through inotify, which takes their names by the bytes. One handle for the process:
// closing one waits for the kernel, some 10 ms, at every dialog.
#include "platform/Folders_p.h"

#include <algorithm>
#include <sys/inotify.h>
#include <unistd.h>

namespace folders {

namespace {

struct TWatched {
    int Token;
    int Watch; // inotify's: two tokens on one folder share it
};

struct TWatches {
    int Handle = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Only ever counts up, so a token given up by Unwatch is not handed out a second time.
    int LastToken = 0;
    std::vector<TWatched> Watched;
};

TWatches& Watches()
{
    // Made at the first call, whichever function makes it; a Handle of -1 then stays for the life
    // of the process, and Watch refuses.
    static TWatches watches;
    return watches;
}

} // namespace

int WatchHandle()
{
    return Watches().Handle;
}

int Watch(const std::string& folder)
{
    TWatches& w = Watches();
    if (w.Handle < 0)
        return -1;
    // A folder already watched gives back its existing watch, and the mask is the same at each
    // call, so no token loses events. IN_ONLYDIR makes a path that is not a folder fail.
    const int watch = inotify_add_watch(w.Handle, folder.c_str(),
                                        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                            IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (watch < 0)
        return -1;
    const int token = ++w.LastToken;
    w.Watched.push_back({token, watch});
    return token;
}

void Unwatch(int token)
{
    TWatches& w = Watches();
    const auto it =
        std::find_if(w.Watched.begin(), w.Watched.end(), [&](const TWatched& t) { return t.Token == token; });
    if (it == w.Watched.end())
        return;
    const int watch = it->Watch;
    w.Watched.erase(it);
    // The kernel's watch goes with its last token: with tokens 1 and 2 on watch 5, Unwatch(1)
    // leaves it and Unwatch(2) removes it.
    if (std::none_of(w.Watched.begin(), w.Watched.end(), [&](const TWatched& t) { return t.Watch == watch; }))
        inotify_rm_watch(w.Handle, watch);
}

std::vector<int> ChangedWatches()
{
    TWatches& w = Watches();
    std::vector<int> changed;
    alignas(inotify_event) char events[4096];
    ssize_t length;
    // The handle does not block, so the loop empties the queue and ends when read fails with
    // nothing left.
    while ((length = ::read(w.Handle, events, sizeof events)) > 0)
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (std::find(changed.begin(), changed.end(), event->wd) == changed.end())
                changed.push_back(event->wd);
            // A record is the fixed header and then len bytes of name, padding included.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    std::vector<int> tokens;
    // Goes from watches back to tokens: one changed watch reports each token that shares it, and
    // events of a watch no token has any more match nothing.
    for (const TWatched& t : w.Watched)
        if (std::find(changed.begin(), changed.end(), t.Watch) != changed.end())
            tokens.push_back(t.Token);
    return tokens;
}

} // namespace folders
