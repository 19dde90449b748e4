// The edit area's text model on 100 MB of Russian prose with a break every 70 bytes or so, in UTF-8 and
// CP1251: SetText and TakeText beside a memcpy of the same size, a key typed at the start, the middle
// and the end (the first after the text is set, which makes the gap, and the ones after it), and the
// peak of memory; and a caret step in the multi-byte sets whose characters are walked.
//
//     fayly_bench_text_model [benchmark options]   the timings
//     fayly_bench_text_model --memory              the peak resident size, per byte of the text
#include "bench/BenchSupport.h"
#include "platform/TextModel_p.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>

namespace {

using bench::TBreaks;
using bench::TCharset;

constexpr std::size_t MB = std::size_t{1024} * 1024;
constexpr std::size_t Size = 100 * MB;

// Characters a line: a letter is two bytes in UTF-8, one in CP1251.
std::size_t LineChars(TCharset charset)
{
    return charset == TCharset::Utf8 ? 38 : 70;
}

const std::string& Text(TCharset charset, TBreaks breaks)
{
    static std::map<std::pair<TCharset, TBreaks>, std::string> cache;
    auto [it, added] = cache.try_emplace({charset, breaks});
    if (added)
        it->second = bench::Prose(Size, breaks, charset, 1, LineChars(charset));
    return it->second;
}

TCodePage CodePageOf(TCharset charset)
{
    return TCodePage::FromName(charset == TCharset::Utf8 ? "UTF-8" : "CP1251");
}

const char* Name(TCharset charset)
{
    return charset == TCharset::Utf8 ? "UTF-8" : "CP1251";
}

// A letter of each set: "ы".
std::string_view Key(TCharset charset)
{
    return charset == TCharset::Utf8 ? std::string_view("\xD1\x8B") : std::string_view("\xFB");
}

void Memcpy(benchmark::State& state)
{
    const std::string& text = Text(TCharset::Utf8, TBreaks::CrLf);
    for (auto _ : state) {
        std::unique_ptr<char[]> copy(new char[text.size()]);
        std::memcpy(copy.get(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Size));
}

void SetText(benchmark::State& state, TCharset charset, TBreaks breaks)
{
    const std::string& text = Text(charset, breaks);
    for (auto _ : state) {
        TTextModel model(CodePageOf(charset));
        model.SetText(text);
        benchmark::DoNotOptimize(model.LineCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Size));
}

void TakeText(benchmark::State& state, TCharset charset, TBreaks breaks)
{
    const std::string& text = Text(charset, breaks);
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        auto model = std::make_unique<TTextModel>(CodePageOf(charset));
        state.ResumeTiming();
        model->TakeText(std::move(copy));
        lines = model->LineCount();
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Size));
}

std::size_t Where(const TTextModel& model, int where)
{
    return where == 0 ? 0 : where == 1 ? model.LineStart(model.LineCount() / 2) : model.Size();
}

// The first key after the text is set, where the gap is moved to; or after it is taken from a string with
// no room beyond it, where the gap is made too.
void FirstKey(benchmark::State& state, TCharset charset, int where, bool taken)
{
    const std::string& text = Text(charset, TBreaks::CrLf);
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<TTextModel>(CodePageOf(charset));
        if (taken)
            model->TakeText(std::string(text));
        else
            model->SetText(text);
        const std::size_t pos = Where(*model, where);
        state.ResumeTiming();
        model->Replace(pos, pos, Key(charset), TTextModel::TEditKind::Typing);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}

// Keys typed one after another at the same place, the text set and the first key typed before.
void Typing(benchmark::State& state, TCharset charset, int where)
{
    TTextModel model(CodePageOf(charset));
    model.SetText(Text(charset, TBreaks::CrLf));
    std::size_t pos = Where(model, where);
    pos = model.Replace(pos, pos, Key(charset), TTextModel::TEditKind::Typing);
    for (auto _ : state)
        pos = model.Replace(pos, pos, Key(charset), TTextModel::TEditKind::Typing);
}

// A key at the start, then one at the end, and so on: the gap crosses the whole text each time.
void StartThenEnd(benchmark::State& state, TCharset charset)
{
    TTextModel model(CodePageOf(charset));
    model.SetText(Text(charset, TBreaks::CrLf));
    bool start = true;
    for (auto _ : state) {
        const std::size_t pos = start ? 0 : model.Size();
        model.Replace(pos, pos, Key(charset), TTextModel::TEditKind::Other);
        start = !start;
    }
}

// A caret step back from the end of a line of Japanese in a multi-byte set, which walks from the line's
// start: lines of 70 bytes, and one line of 1 MB.
void PrevChar(benchmark::State& state, const char* set, std::size_t lineBytes)
{
    const TCodePage cp = TCodePage::FromName(set);
    std::string text;
    while (text.size() < 10 * MB) {
        for (std::size_t i = 0; i + 2 <= lineBytes; i += 2)
            text += "\x82\xA0"; // Shift_JIS "あ", two letters of EUC-JP
        text += "\r\n";
    }
    TTextModel model(cp);
    model.SetText(text);
    const std::size_t pos = model.LineEnd(model.LineCount() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.PrevChar(pos));
}

void Register()
{
    benchmark::RegisterBenchmark("memcpy/100 MB", Memcpy)->Unit(benchmark::kMillisecond)->Iterations(10);
    for (const TCharset charset : {TCharset::Utf8, TCharset::Cp1251}) {
        const std::string set = Name(charset);
        for (const TBreaks breaks : {TBreaks::CrLf, TBreaks::Lf}) {
            const std::string suffix = "/" + set + (breaks == TBreaks::CrLf ? "/CRLF" : "/LF") + "/100 MB";
            benchmark::RegisterBenchmark(("SetText" + suffix).c_str(), SetText, charset, breaks)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(10);
            benchmark::RegisterBenchmark(("TakeText" + suffix).c_str(), TakeText, charset, breaks)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(10);
            bench::AddRatio("SetText" + suffix + ", x memcpy speed", "SetText" + suffix, "memcpy/100 MB",
                            true);
            bench::AddRatio("TakeText" + suffix + ", x memcpy speed", "TakeText" + suffix, "memcpy/100 MB",
                            true);
        }
        const char* places[] = {"start", "middle", "end"};
        for (int where = 0; where < 3; ++where) {
            const std::string suffix = "/" + set + "/" + places[where];
            benchmark::RegisterBenchmark(("FirstKey" + suffix).c_str(), FirstKey, charset, where, false)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(10);
            benchmark::RegisterBenchmark(("FirstKeyTaken" + suffix).c_str(), FirstKey, charset, where, true)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(10);
            benchmark::RegisterBenchmark(("Typing" + suffix).c_str(), Typing, charset, where)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark(("StartThenEnd/" + set).c_str(), StartThenEnd, charset)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(20);
    }
    for (const char* set : {"EUC-JP", "SHIFT_JIS"})
        for (const std::size_t line : {std::size_t{70}, MB})
            benchmark::RegisterBenchmark(
                ("PrevChar/" + std::string(set) + (line == MB ? "/line of 1 MB" : "/lines of 70")).c_str(),
                PrevChar, set, line)
                ->Unit(benchmark::kMicrosecond);
}

// The peak resident size over what there was before the text, per byte of the text: the text's own
// string counts, so the model's share is what lies above 1.
int Memory()
{
    std::printf("%-36s %10s %10s\n", "text", "peak/byte", "held/byte");
    for (const TCharset charset : {TCharset::Utf8, TCharset::Cp1251}) {
        for (int step = 0; step < 4; ++step) {
            malloc_trim(0);
            const long before = bench::StatusKiB("VmRSS:");
            std::string text =
                bench::Prose(Size, step == 3 ? TBreaks::Lf : TBreaks::CrLf, charset, 1, LineChars(charset));
            text.shrink_to_fit(); // no room beyond the text, as a file read to its size has
            std::ofstream("/proc/self/clear_refs") << "5";
            long peak = 0;
            long held = 0;
            {
                TTextModel model(CodePageOf(charset));
                if (step == 0) {
                    model.SetText(text);
                } else {
                    model.TakeText(std::move(text));
                    if (step == 2)
                        model.Replace(0, 0, Key(charset), TTextModel::TEditKind::Typing);
                }
                peak = bench::StatusKiB("VmHWM:");
                held = bench::StatusKiB("VmRSS:");
            }
            const char* titles[] = {"SetText (the string kept)", "TakeText",
                                    "TakeText, then a key at the start", "TakeText, LF breaks mended"};
            const double bytes = static_cast<double>(Size) / 1024;
            std::printf("%-8s %-36s %10.2f %10.2f\n", Name(charset), titles[step],
                        static_cast<double>(peak - before) / bytes,
                        static_cast<double>(held - before) / bytes);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0)
        return Memory();
    Register();
    return bench::RunWithRatios(argc, argv);
}
