#pragma once
// Small fixtures shared by the in-process tests.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// FAYLY_OWN_ALLOCATOR: 1 where malloc is glibc's own, so its figures (mallinfo2) tell the heap's use.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps freed memory in quarantine, and must own malloc.
#define FAYLY_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAYLY_OWN_ALLOCATOR 0
#endif
#endif
#ifndef FAYLY_OWN_ALLOCATOR
#define FAYLY_OWN_ALLOCATOR 1
#endif

namespace testsupport {

// A fresh directory under the system's temporary folder, removed with everything in it at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(std::string_view name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

#if FAYLY_OWN_ALLOCATOR
// Bytes the process holds on the heap now; from tests/support/HeapCount.cpp, which the executable links.
long long LiveHeapBytes();
#endif

// Lets events run until the condition holds or the time is up; returns the condition.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace testsupport
