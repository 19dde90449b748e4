// Loads and saves under real memory limits, set with prlimit on a child run of this test binary: a text the
// process cannot hold is refused with a message before it is set and the edit area keeps its text, and a
// save needs no room for a copy of the text: with little more than the text's own room it writes it whole.
#include "platform/SysUtils.h"
#include "tests/support/Processes.h"
#include "tests/support/TestSupport.h"
#include "textfile/TextFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

constexpr std::size_t MiB = std::size_t{1} << 20;

std::size_t StatusBytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key) {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    return 0;
}

// Lines of lineLength letters and an LF, size bytes in all.
void WriteLines(const fs::path& path, std::size_t size, std::size_t lineLength)
{
    std::string line(lineLength, 'x');
    line += '\n';
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size)
        text += line;
    WriteFileBytes(path, text);
}

// A file's bytes read into a string of their size, so that a big file is not held twice on the way.
std::string Bytes(const fs::path& path)
{
    std::string bytes(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The limit each child runs under: what the parent uses of it now, and some room beyond.
struct TLimit {
    const char* Option; // prlimit's
    const char* Used;   // the line of /proc/self/status that counts against it
    int Resource;
};
constexpr TLimit Limits[] = {{"--as", "VmSize:", RLIMIT_AS}, {"--data", "VmData:", RLIMIT_DATA}};
constexpr std::size_t Room = 256 * MiB;

void InChild(const fs::path& dir, const TLimit& limit)
{
    const std::string small = (dir / "small.txt").string();
    const std::string shown = NormalizeLineBreaks(ReadFileBytes(small));
    TMemo memo(nullptr);
    LoadTextFile(&memo, small);
    ASSERT_TRUE(memo.HasText(shown));
    // Refused by its size before a byte is read, and by its line breaks once they are counted.
    for (const char* name : {"big.txt", "short-lines.txt"}) {
        SCOPED_TRACE(name);
        try {
            LoadTextFile(&memo, (dir / name).string());
            ADD_FAILURE() << "loaded";
        } catch (const EOutOfMemory& e) {
            EXPECT_EQ(e.Message(), "Not enough memory for the text");
        }
        EXPECT_TRUE(memo.HasText(shown));
    }
    // The program goes on: a text that fits loads, each line of 70 and its LF made 72 bytes.
    const fs::path medium = dir / "medium.txt";
    LoadTextFile(&memo, medium.string());
    ASSERT_EQ(memo.GetTextLen(), fs::file_size(medium) / 71 * 72);

    // With room for little more than the text, less than a copy of it, the save writes it whole.
    rlimit old{};
    ASSERT_EQ(getrlimit(limit.Resource, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = StatusBytes(limit.Used) + 8 * MiB;
    ASSERT_EQ(setrlimit(limit.Resource, &tight), 0);
    bool failed = false;
    try {
        SaveTextFile(&memo, (dir / "old.txt").string());
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    ASSERT_EQ(setrlimit(limit.Resource, &old), 0);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(memo.HasText(Bytes(dir / "old.txt")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);
}

TEST(MemoryLimits, ATextTheProcessCannotHoldIsRefusedAndNothingIsLost)
{
#if !FAYLY_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#endif
    if (const char* child = std::getenv("FAYLY_MEMORY_CHILD")) {
        for (const TLimit& limit : Limits)
            if (std::string(limit.Option) == child)
                InChild(std::getenv("FAYLY_MEMORY_DIR"), limit);
        return;
    }
    testsupport::TTempDir dir;
    WriteLines(dir / "small.txt", MiB, 70);
    WriteLines(dir / "medium.txt", 40 * MiB, 70);
    WriteLines(dir / "big.txt", 250 * MiB, 70);
    WriteLines(dir / "short-lines.txt", 100 * MiB, 1);
    WriteFileBytes(dir / "old.txt", "old");
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const TLimit& limit : Limits) {
        SCOPED_TRACE(limit.Option);
        const std::string cap =
            std::string(limit.Option) + "=" + std::to_string(StatusBytes(limit.Used) + Room);
        const auto env = testsupport::EnvironmentWith(
            {std::string("FAYLY_MEMORY_CHILD=") + limit.Option, "FAYLY_MEMORY_DIR=" + dir.Path().string()});
        EXPECT_EQ(testsupport::RunProgram("prlimit", {cap, self, filter}, env), 0);
    }
}

} // namespace
