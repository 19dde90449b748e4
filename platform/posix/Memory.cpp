// The memory services over Linux: madvise for huge pages and for pages given back, and the room the process
// has from its limits, its control groups and /proc/meminfo.
#include "platform/Memory.h"

#include "platform/Memory_p.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace memory {

std::size_t HugePageSize()
{
#if defined(MADV_HUGEPAGE)
    return std::size_t{2} << 20;
#else
    return 0;
#endif
}

std::size_t PageSize()
{
    static const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 0;
}

void Release(void* p, std::size_t size) noexcept
{
    // Private anonymous pages given back read as zeros when touched again.
    madvise(p, size, MADV_DONTNEED);
}

void Populate(void* p, std::size_t size) noexcept
{
#if defined(MADV_POPULATE_WRITE)
    // Faulting a page in costs more than filling it, several times more where the pages are new to a
    // virtual machine's host: a big range is split between a few threads, each on a small stack, so that
    // they take little of the address space. A part whose thread cannot be made, or a system without the
    // advice, leaves its pages to their first touch.
    constexpr std::size_t Slice = std::size_t{16} << 20;
    constexpr std::size_t MaxThreads = 4;
    const auto cores = static_cast<std::size_t>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    const std::size_t threads = std::clamp<std::size_t>(size / Slice, 1, std::min(MaxThreads, cores));
    const std::size_t page = std::max<std::size_t>(1, PageSize());
    struct TPart {
        char* At;
        std::size_t Size;
    };
    std::array<TPart, MaxThreads> parts{};
    const std::size_t part = (size / threads + page - 1) / page * page;
    for (std::size_t k = 0, from = 0; k < threads && from < size; ++k, from += part)
        parts[k] = {static_cast<char*>(p) + from, std::min(part, size - from)};
    auto populate = [](void* arg) -> void* {
        const auto* range = static_cast<const TPart*>(arg);
        madvise(range->At, range->Size, MADV_POPULATE_WRITE);
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr,
                              std::max(static_cast<std::size_t>(PTHREAD_STACK_MIN), std::size_t{64} << 10));
    std::array<pthread_t, MaxThreads> helpers{};
    std::array<bool, MaxThreads> started{};
    for (std::size_t k = 1; k < threads; ++k)
        started[k] = parts[k].Size != 0 && pthread_create(&helpers[k], &attr, populate, &parts[k]) == 0;
    pthread_attr_destroy(&attr);
    populate(&parts[0]);
    for (std::size_t k = 1; k < threads; ++k)
        if (started[k])
            pthread_join(helpers[k], nullptr);
#else
    (void)p;
    (void)size;
#endif
}

void AdviseHuge(void* p, std::size_t size) noexcept
{
#if defined(MADV_HUGEPAGE)
    // Advice only: where it is refused, the pages are the usual ones.
    madvise(p, size, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

} // namespace memory

namespace {

// The number after "key" in a file of "key value" lines (as /proc/self/status, /proc/meminfo and a
// control group's memory.stat are), times unit; nullopt when it is not there.
std::optional<std::uint64_t> Field(const char* path, std::string_view key, std::uint64_t unit)
{
    std::FILE* f = std::fopen(path, "re");
    if (f == nullptr)
        return std::nullopt;
    std::optional<std::uint64_t> value;
    char line[256];
    while (!value && std::fgets(line, sizeof line, f) != nullptr) {
        const std::string_view l(line);
        if (l.starts_with(key) && l.size() > key.size() && (l[key.size()] == ' ' || l[key.size()] == '\t'))
            value = std::strtoull(line + key.size(), nullptr, 10) * unit;
    }
    std::fclose(f);
    return value;
}

// The number a file holds alone ("max" or a limit beyond any memory: nullopt).
std::optional<std::uint64_t> Number(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr)
        return std::nullopt;
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    if (!read || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    const std::uint64_t value = std::strtoull(text, nullptr, 10);
    if (value >= (std::uint64_t{1} << 62))
        return std::nullopt;
    return value;
}

// What the memory limits of the process's control group and of every group above it leave, in cgroup v2
// or the memory controller of v1.
std::uint64_t ControlGroupRoom()
{
    std::uint64_t room = UINT64_MAX;
    std::FILE* f = std::fopen("/proc/self/cgroup", "re");
    if (f == nullptr)
        return room;
    char line[1024];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string_view l(line);
        if (l.ends_with('\n'))
            l.remove_suffix(1);
        std::string root;
        const char *limit = nullptr, *usage = nullptr, *inactive = nullptr;
        if (l.starts_with("0::")) {
            root = "/sys/fs/cgroup";
            limit = "memory.max";
            usage = "memory.current";
            inactive = "inactive_file";
            l.remove_prefix(3);
        } else if (const auto at = l.find(":memory:"); at != std::string_view::npos) {
            root = "/sys/fs/cgroup/memory";
            limit = "memory.limit_in_bytes";
            usage = "memory.usage_in_bytes";
            inactive = "total_inactive_file";
            l.remove_prefix(at + 8);
        } else {
            continue;
        }
        std::string group(l);
        for (;;) {
            const std::string dir = root + group;
            if (const auto max = Number(dir + "/" + limit)) {
                std::uint64_t used = Number(dir + "/" + usage).value_or(0);
                const std::uint64_t idle = Field((dir + "/memory.stat").c_str(), inactive, 1).value_or(0);
                used -= std::min(used, idle);
                room = std::min(room, *max > used ? *max - used : 0);
            }
            if (group.empty() || group == "/")
                break;
            group.resize(group.find_last_of('/'));
        }
    }
    std::fclose(f);
    return room;
}

// What a limit leaves beside what the process uses of it.
std::uint64_t LimitRoom(int resource, std::string_view usedKey)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    const std::uint64_t used = Field("/proc/self/status", usedKey, 1024).value_or(0);
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

} // namespace

std::size_t AvailableMemory()
{
    std::uint64_t room = std::min(LimitRoom(RLIMIT_AS, "VmSize:"), LimitRoom(RLIMIT_DATA, "VmData:"));
    room = std::min(room, ControlGroupRoom());
    if (const auto available = Field("/proc/meminfo", "MemAvailable:", 1024))
        room = std::min(room, *available + Field("/proc/meminfo", "SwapFree:", 1024).value_or(0));
    return static_cast<std::size_t>(std::min<std::uint64_t>(room, SIZE_MAX));
}
