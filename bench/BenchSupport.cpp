// What the benchmarks share: prose of a fixed seed in each character set and line-break style, and the
// console report that ends with the ratios of paired benchmarks.
#include "bench/BenchSupport.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

namespace {

// A Cyrillic letter (0..32 of а..я with ё at 6) in the wanted charset.
void PutLetter(std::string& out, unsigned index, bool upper, TCharset charset)
{
    static constexpr char16_t Lower[] = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
    char16_t c = Lower[index];
    // Small and capital а..я are 0x20 apart in Unicode, but ё (U+0451) and Ё (U+0401) are 0x50
    // apart and need a case of their own.
    if (upper)
        c = c == u'ё' ? u'Ё' : static_cast<char16_t>(c - 0x20);
    // CP1251 keeps Unicode's order from А at 0xC0, so а, 0x20 further on, becomes 0xE0; ё and Ё
    // stand outside that run.
    if (charset == TCharset::Cp1251) {
        if (c == u'ё' || c == u'Ё')
            out += c == u'ё' ? '\xB8' : '\xA8';
        else
            out += static_cast<char>(0xC0 + (c - u'А'));
        return;
    }
    // Each letter lies in U+0401..U+0451 and takes two bytes of UTF-8: ж (U+0436) becomes 0xD0
    // 0xB6.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

struct TRatio {
    std::string Title, Subject, Reference;
    bool Speed;
};

std::vector<TRatio>& Ratios()
{
    static std::vector<TRatio> ratios;
    return ratios;
}

// The name as registered: without the "/iterations:N" a fixed count adds.
std::string BaseName(std::string name)
{
    // "LoadTextFile/10 MB/iterations:3" becomes "LoadTextFile/10 MB", the form in which AddRatio
    // is given it.
    const std::size_t at = name.find("/iterations:");
    return at == std::string::npos ? name : name.substr(0, at);
}

// Notes the time of each run while passing it on to the console reporter; the ratios wait for
// Finalize, when both sides of a pair have had their turn.
class TRatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Aggregates and failed runs leave no time, and the iterations test prevents a
            // division by zero. A later run of the same name replaces the earlier time.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                FSeconds[BaseName(run.benchmark_name())] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const TRatio& r : Ratios()) {
            const auto s = FSeconds.find(r.Subject);
            const auto ref = FSeconds.find(r.Reference);
            // A side has no time when a filter left it out or it failed; such a pair gets no line.
            if (s == FSeconds.end() || ref == FSeconds.end() || s->second <= 0 || ref->second <= 0)
                continue;
            if (!header)
                std::printf("\nRatios (from this run):\n");
            header = true;
            // A subject of 2 s against a reference of 1 s gives 0.50 with Speed and 2.00 without.
            const double ratio = r.Speed ? ref->second / s->second : s->second / ref->second;
            std::printf("  %-60s %6.2f\n", r.Title.c_str(), ratio);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> FSeconds;
};

} // namespace

std::string Prose(std::size_t size, TBreaks breaks, TCharset charset, std::uint32_t seed,
                  std::size_t lineLength)
{
    std::mt19937 random(seed);
    // The standard fixes the numbers of mt19937 but not those of its distributions, so a plain
    // remainder keeps the text the same across libraries.
    auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::string out;
    // A round adds at most 23 bytes (ten letters of two bytes, a punctuation mark, CR LF), so the
    // overshoot fits the reserve.
    out.reserve(size + 64);
    std::size_t lineChars = 0;
    unsigned breakIndex = 0;
    bool sentenceStart = true;
    while (out.size() < size) {
        const unsigned letters = 2 + below(9);
        for (unsigned i = 0; i < letters; ++i)
            PutLetter(out, below(33), sentenceStart && i == 0, charset);
        lineChars += letters;
        sentenceStart = below(8) == 0;
        if (sentenceStart)
            out += '.';
        else if (below(6) == 0)
            out += ',';
        // For 70 the limit is drawn anew after each word, from 60 to 79. Letters and spaces count
        // towards it, bytes and punctuation do not.
        if (lineLength != 0 && lineChars >= lineLength - 10 + below(20)) {
            static constexpr std::string_view Mixed[] = {"\n", "\r\n", "\r"};
            out += breaks == TBreaks::Lf     ? std::string_view("\n")
                   : breaks == TBreaks::CrLf ? std::string_view("\r\n")
                                             : Mixed[breakIndex++ % 3];
            lineChars = 0;
        } else {
            out += ' ';
            ++lineChars;
        }
    }
    out.resize(size);
    // A letter cut in two at the end stays out of the UTF-8 text.
    while (charset == TCharset::Utf8 && !out.empty() &&
           (static_cast<unsigned char>(out.back()) & 0xC0) == 0xC0)
        out.back() = '.';
    return out;
}

std::string SizeName(std::size_t size)
{
    if (size >= (std::size_t{1} << 20))
        return std::to_string(size >> 20) + " MB";
    return std::to_string(size >> 10) + " KB";
}

void AddRatio(std::string title, std::string subject, std::string reference, bool speed)
{
    Ratios().push_back({std::move(title), std::move(subject), std::move(reference), speed});
}

int RunWithRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter reporter;
    // Finalize runs within this call, so the pairs must have been added before it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

long StatusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    // The key must match a whole word, colon included: "VmRSS: 5120 kB" gives 5120.
    while (status >> word)
        if (word == key) {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

} // namespace bench
