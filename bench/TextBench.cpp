// NormalizeLineBreaks beside a memcpy into a fresh buffer of the same size, and the code page's decode
// and encode, on generated Russian prose.
#include "bench/BenchSupport.h"
#include "platform/qt/TextConversion_p.h"
#include "textfile/TextFile.h"

#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace {

using bench::TBreaks;
using bench::TCharset;

// The cache keeps one text per distinct size, break style and charset for the whole run. Google
// Benchmark may call a function several times to settle its iteration count, and without the cache
// each call would generate the prose again. A std::map never moves its nodes, so the returned
// reference stays good while later keys are added.
const std::string& Text(std::size_t size, TBreaks breaks, TCharset charset = TCharset::Utf8)
{
    static std::map<std::tuple<std::size_t, TBreaks, TCharset>, std::string> cache;
    // For a new key try_emplace puts in an empty string and sets added; for a known key it changes
    // nothing, so Prose runs once per key.
    auto [it, added] = cache.try_emplace({size, breaks, charset});
    if (added)
        it->second = bench::Prose(size, breaks, charset);
    return it->second;
}

const char* BreaksName(TBreaks breaks)
{
    return breaks == TBreaks::Lf ? "LF" : breaks == TBreaks::CrLf ? "CRLF" : "mixed";
}

void Memcpy(benchmark::State& state, std::size_t size)
{
    // The copy reads size bytes whatever text.size() is, so the prose has to be at least that
    // long.
    const std::string& text = Text(size, TBreaks::CrLf);
    for (auto _ : state) {
        // Allocated inside the loop so that the buffer's cost is timed too, as NormalizeLineBreaks
        // also returns a new string on each pass. new char[size] leaves the bytes unset, so the
        // memcpy is the only write.
        std::unique_ptr<char[]> copy(new char[size]);
        std::memcpy(copy.get(), text.data(), size);
        benchmark::DoNotOptimize(copy.get());
        // Makes the compiler assume the buffer is read; otherwise it could drop a copy that is
        // freed straight away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void Normalize(benchmark::State& state, std::size_t size, TBreaks breaks)
{
    // Fetched before the loop, as the timer runs only inside it.
    const std::string& text = Text(size, breaks);
    const TCodePage cp = TCodePage::FromName("UTF-8");
    for (auto _ : state) {
        std::string normalized = NormalizeLineBreaks(text, cp);
        benchmark::DoNotOptimize(normalized.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void Decode(benchmark::State& state, std::size_t size, TCharset charset, const char* name)
{
    const std::string& text = Text(size, TBreaks::Lf, charset);
    const TCodePage cp = TCodePage::FromName(name);
    for (auto _ : state) {
        QString decoded = DecodeAnsi(text, cp);
        benchmark::DoNotOptimize(decoded.data());
    }
    // Counts code-page bytes, not the UTF-16 result: a Russian letter is two bytes in UTF-8 and
    // one in CP1251, but one QChar from either.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// Encoded as text typed, pasted or read by a screen reader goes back to bytes.
void Encode(benchmark::State& state, std::size_t size, TCharset charset, const char* name)
{
    const TCodePage cp = TCodePage::FromName(name);
    // Decoded once, outside the timing. The rate below still counts code-page bytes, so it
    // compares directly with Decode's.
    const QString raw = DecodeAnsi(Text(size, TBreaks::Lf, charset), cp);
    for (auto _ : state) {
        std::string encoded = EncodeAnsi(raw, cp);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void Register()
{
    constexpr std::size_t KB = 1024, MB = KB * 1024;
    for (const std::size_t size : {KB, MB, 100 * MB}) {
        const std::string memcpyName = "memcpy/" + bench::SizeName(size);
        auto* b = benchmark::RegisterBenchmark(memcpyName.c_str(), Memcpy, size);
        // A fixed count spares the library's search for one: 10 passes over 100 MB copy about 1000
        // MB. The smaller sizes keep the automatic count.
        if (size >= 100 * MB)
            b->Unit(benchmark::kMillisecond)->Iterations(10);
        for (const TBreaks breaks : {TBreaks::CrLf, TBreaks::Lf, TBreaks::Mixed}) {
            const std::string name =
                std::string("NormalizeLineBreaks/") + BreaksName(breaks) + "/" + bench::SizeName(size);
            auto* n = benchmark::RegisterBenchmark(name.c_str(), Normalize, size, breaks);
            if (size >= 100 * MB)
                n->Unit(benchmark::kMillisecond)->Iterations(10);
            bench::AddRatio("NormalizeLineBreaks " + std::string(BreaksName(breaks)) + " " +
                                bench::SizeName(size) + ", x memcpy speed",
                            name, memcpyName, true);
        }
    }
    // Charset picks the bytes that are generated and Name the code page that reads them, so each
    // pair must mean the same set.
    const struct {
        TCharset Charset;
        const char* Name;
    } charsets[] = {{TCharset::Utf8, "UTF-8"}, {TCharset::Cp1251, "CP1251"}};
    for (const auto& c : charsets) {
        // Both sizes also occur in the loop above, which registers the memcpy runs that the ratios
        // below name. A size added here needs one there.
        for (const std::size_t size : {MB, 100 * MB}) {
            const std::string suffix = std::string("/") + c.Name + "/" + bench::SizeName(size);
            auto* d = benchmark::RegisterBenchmark(("DecodeAnsi" + suffix).c_str(), Decode, size, c.Charset,
                                                   c.Name);
            auto* e = benchmark::RegisterBenchmark(("EncodeAnsi" + suffix).c_str(), Encode, size, c.Charset,
                                                   c.Name);
            for (auto* b : {d, e})
                if (size >= 100 * MB)
                    b->Unit(benchmark::kMillisecond)->Iterations(5);
            bench::AddRatio("DecodeAnsi" + suffix + ", x memcpy speed", "DecodeAnsi" + suffix,
                            "memcpy/" + bench::SizeName(size), true);
            bench::AddRatio("EncodeAnsi" + suffix + ", x memcpy speed", "EncodeAnsi" + suffix,
                            "memcpy/" + bench::SizeName(size), true);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    return bench::RunWithRatios(argc, argv);
}
