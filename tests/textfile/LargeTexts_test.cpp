// Texts at the memo's size limits: a text it cannot hold is refused and its memory given back, and
// large texts it can hold come back byte for byte.
#include "tests/textfile/FaultScene.h"

#include <fstream>

namespace {

using namespace faults;

// Resident and peak memory of this process in bytes; the peak restarts from the current size.
std::uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t PeakBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

void RestartPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A text the memo cannot hold is refused cleanly and its memory given back. A file larger than the
// capacity is never read: sparse 2 GiB and 4 GiB + 1 leave even the peak where it was. One that only
// grows too large once its breaks are CR LF is read, and all of that is freed again.
TEST(FaultLoad, RefusalGivesTheMemoryBack)
{
    constexpr std::uint64_t Slack = 16u << 20;
    const struct {
        const char* Title;
        std::uintmax_t SparseSize; // 0: the file holds line feeds only
        bool Read;
    } cases[] = {
        {"sparse, 2 GiB", std::uintmax_t{2} << 30, false},
        {"sparse, 4 GiB + 1", (std::uintmax_t{4} << 30) + 1, false},
        {"150 MiB of line feeds, 300 MiB as CR LF", 0, true},
    };
    TTempDir dir;
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf("kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        const fs::path file = dir / "big.txt";
        if (c.SparseSize != 0) {
            WriteFileBytes(file, "");
            fs::resize_file(file, c.SparseSize);
        } else {
            WriteFileBytes(file, std::string(150u << 20, '\n'));
        }
        const std::uint64_t before = ResidentBytes();
        RestartPeak();
        const std::uint64_t peakBefore = PeakBytes();
        try {
            LoadTextFile(&memo, file.string());
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(FailureText(e.Message()), "Text exceeds memo capacity.");
        }
        const std::uint64_t after = ResidentBytes();
        const std::uint64_t peak = PeakBytes();
        EXPECT_EQ(memo.GetText(), "kept");
        EXPECT_TRUE(WidgetOf(&memo)->updatesEnabled());
        if (FAYLY_OWN_ALLOCATOR) {
            EXPECT_LE(after, before + Slack) << "resident before " << before << ", after " << after;
            if (!c.Read)
                EXPECT_LE(peak, peakBefore + Slack) << "peak before " << peakBefore << ", during " << peak;
            else
                EXPECT_GT(peak, peakBefore + (150u << 20)) << "the file was read";
        }
        fs::remove(file);
    }
}

// Large texts the memo can hold come back byte for byte: one 10 MB line, and 100 MB in lines.
TEST(FaultLoad, LargeTextsComeBackByteForByte)
{
    const struct {
        const char* Title;
        std::string Text;
    } cases[] = {
        {"a 10 MB single line", std::string(10'000'000, 'x')}, // NOLINT(bugprone-string-constructor)
        {"100 MB in lines of 100 bytes", Repeated(std::string(98, 'y') + "\r\n", 1'000'000)},
    };
    TTempDir dir;
    TMemo memo(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        const fs::path file = dir / "large.txt";
        WriteFileBytes(file, c.Text);
        LoadTextFile(&memo, file.string());
        EXPECT_EQ(memo.GetTextLen(), c.Text.size());
        EXPECT_TRUE(memo.GetText() == c.Text);
        SaveTextFile(&memo, file.string());
        EXPECT_TRUE(ReadFileBytes(file) == c.Text);
        EXPECT_EQ(FolderSnapshot(dir.Path()).size(), 1u);
    }
}

} // namespace
