#pragma once
// What the targets share: a broken property ends the run with a message and a crash libFuzzer records.

#include <cstdio>
#include <cstdlib>
#include <string_view>

[[noreturn]] inline void FuzzFail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void FuzzCheck(bool holds, const char* what)
{
    if (!holds)
        FuzzFail(what);
}
