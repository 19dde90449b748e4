// Small fixtures of the in-process tests: a fresh folder, waiting for a state, a file's bytes.
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <QDeadlineTimer>
#include <QTest>

namespace testsupport {

TTempDir::TTempDir()
{
    // mkdtemp writes the generated name over the six X's in place, so it needs this writable
    // string; afterwards pattern holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "fayly-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempDir::~TTempDir()
{
    // With the error_code overload a failed removal is ignored instead of thrown out of the
    // destructor, which would end the test run.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    // The condition is tested before the deadline, so one that already holds succeeds even with 0
    // milliseconds. qWait processes events between the polls, about every 5 ms, which lets queued
    // Qt work change the state.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace testsupport
