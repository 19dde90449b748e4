#pragma once
// What the benchmarks share: prose generated from a fixed seed, and a console report that ends with the
// ratios of pairs of benchmarks run in the same binary.

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

enum class TBreaks { Lf, CrLf, Mixed }; // Mixed: LF, CR LF and lone CR in turn
enum class TCharset { Utf8, Cp1251 };

// Russian prose of about 70 characters a line, exactly size bytes, the same for the same seed. With
// lineLength 0 it is one line.
std::string Prose(std::size_t size, TBreaks breaks, TCharset charset, std::uint32_t seed = 1,
                  std::size_t lineLength = 70);

// "1 KB", "10 MB", ...
std::string SizeName(std::size_t size);

// After the benchmarks, a line "<title>: <ratio>" for each pair. Speed: reference time / subject time
// (1 is as fast as the reference); otherwise subject time / reference time.
void AddRatio(std::string title, std::string subject, std::string reference, bool speed);

// Runs every registered benchmark with the ratio report; returns the process's exit code.
int RunWithRatios(int argc, char** argv);

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 where there is none.
long StatusKiB(const char* key);

} // namespace bench
