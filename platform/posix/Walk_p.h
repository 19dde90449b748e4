#pragma once
// Private to the POSIX file layer: a name walked one part at a time by descriptor (O_PATH, O_NOFOLLOW),
// as the kernel walks it but with its guards for shared folders always on.
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace posixfiles {

// A name walked to its end: the folder that holds the last part, that part, and what it names (Node is
// -1 when nothing has that name yet). Every descriptor is O_PATH, which opens nothing that could act.
struct TWalk {
    int Folder = -1;
    int Node = -1;
    std::string Name;
    std::vector<std::string> FolderParts; // the folder's absolute path, for messages
    struct stat Stat {};                  // of Node
    struct stat FolderStat {};

    TWalk() = default;
    ~TWalk();
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    std::string FolderPath() const;
};

// The name walked as open() walks it, each step by descriptor so that nothing can be swapped between a
// check and its use: 0 or the errno the kernel would give.
int Walk(std::string_view name, TWalk& w);

// The file that a path descriptor stands for, opened for real: through /proc, so that its name is not
// looked up again. Where /proc is missing, by the name without following a link, and only while that
// name still holds the same file.
int Reopen(int node, const struct stat& st, int folder, const std::string& name, int flags);
int Reopen(const TWalk& w, int flags);

// The non-empty parts of text between separators.
std::vector<std::string> Split(std::string_view text, char separator);

} // namespace posixfiles
