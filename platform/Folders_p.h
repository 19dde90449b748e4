#pragma once
// Private to the platform: folders as the system gives them, for the file dialog of the Qt backend, which
// works on names as bytes. posix/ defines all of it. Linux only: the Win32 build has no dialog of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folders {

// An entry of a folder as the listing gives it.
struct TEntry {
    std::string Name;
    bool Folder = false; // it leads to a folder, through a symlink too
    bool Link = false;   // a symbolic link, whether or not it leads anywhere
};
// A folder's entries but "." and "..", in the system's order: 0, or the errno of a folder that could not
// be read, with no entries then. A link that leads nowhere (gone, a loop, a lock's note) is no folder.
int ReadEntries(const std::string& path, std::vector<TEntry>& entries);

// What an entry leads to: its size and time of the last change, or a dangling link's own.
struct TEntryDetails {
    bool Found = false;
    bool Dangling = false; // a link that leads nowhere: its own size and time
    std::int64_t Size = 0;
    std::int64_t Modified = 0; // seconds since the epoch
    std::string Target;        // where a link leads
};

// A folder held open, so that its entries are looked up in the folder that was listed. Not open where the
// folder could not be opened; then every entry is not found.
class TOpenFolder {
public:
    TOpenFolder() = default;
    explicit TOpenFolder(const std::string& path);
    ~TOpenFolder();
    TOpenFolder(TOpenFolder&& other) noexcept;
    TOpenFolder& operator=(TOpenFolder&& other) noexcept;
    TOpenFolder(const TOpenFolder&) = delete;
    TOpenFolder& operator=(const TOpenFolder&) = delete;

    // link: the entry is a symbolic link, whose target is read too.
    TEntryDetails Details(const std::string& name, bool link) const;

private:
    int FHandle = -1;
};

// True when the path leads to a folder, through symlinks too. Opens nothing, so nothing blocks.
bool IsFolder(const std::string& path);
// True when something has the name, a link that leads nowhere too.
bool Exists(const std::string& path);
// Makes a folder: 0 or the errno.
int MakeFolder(const std::string& path);
// The current folder, or "" where it has no absolute path.
std::string CurrentFolder();
// The user's home folder: HOME where it is absolute, else the user's entry, else "/".
std::string HomeFolder();

// The mount points under /media, /mnt and /run/media that a mount table names, their octal escapes
// undone, in its order; mountinfo is the text of /proc/self/mountinfo. The second reads the process's own.
std::vector<std::string> MountedVolumes(std::string_view mountinfo);
std::vector<std::string> MountedVolumes();

// Folders watched for changes of their entries, by their bytes, through one handle for the process.
// The handle to wait on until it can be read, -1 where no folder can be watched.
int WatchHandle();
// A token for Unwatch, or -1 where the folder cannot be watched.
int Watch(const std::string& folder);
void Unwatch(int token);
// Once the handle can be read: the tokens of the folders that changed, each once, in the order watched.
std::vector<int> ChangedWatches();

} // namespace folders
