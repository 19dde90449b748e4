// What a loaded text costs in memory, per byte of the file: the peak of the load (VmHWM, reset before it)
// and what stays once it is shown, over the resident size before it, for texts of several shapes. The
// memo's memory check takes its factor from these figures.
//
//     fayly_bench_memory [MiB]        (64 by default)
#include "bench/BenchSupport.h"
#include "platform/qt/Widgets_p.h"
#include "textfile/TextFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>

#include <QApplication>

namespace {

namespace fs = std::filesystem;

std::string Ascii(std::size_t size, std::size_t lineLength)
{
    std::string text;
    text.reserve(size);
    std::uint32_t x = 1;
    std::size_t column = 0;
    while (text.size() < size) {
        // The 32-bit product wraps around, which is well defined for unsigned, so every run gets
        // the same text.
        x = x * 1664525 + 1013904223;
        if (lineLength != 0 && column >= lineLength) {
            text += '\n';
            column = 0;
        } else {
            // The top four bits give a space in 3 cases of 16; higher bits than the lowest eight
            // pick the letter.
            text += (x >> 28) < 3 ? ' ' : static_cast<char>('a' + (x >> 8) % 26);
            ++column;
        }
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64) << 20;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    TMemo memo(nullptr);
    QWidget* edit = WidgetOf(&memo);
    edit->resize(185, 129);
    edit->show();
    QApplication::processEvents();

    const struct {
        const char* Title;
        std::string Text;
    } shapes[] = {
        {"ASCII, lines of 70", Ascii(size, 70)},
        {"ASCII, lines of 30", Ascii(size, 30)},
        {"ASCII, lines of 10", Ascii(size, 10)},
        {"ASCII, lines of 1", Ascii(size, 1)},
        {"ASCII, one line", Ascii(size, 0)},
        {"Russian UTF-8, lines of 70", bench::Prose(size, bench::TBreaks::Lf, bench::TCharset::Utf8)},
        {"Russian UTF-8, one line", bench::Prose(size, bench::TBreaks::Lf, bench::TCharset::Utf8, 1, 0)},
    };
    const fs::path file = fs::temp_directory_path() / "fayly-memory-cost.txt";
    std::printf("%-28s %10s %10s\n", "text", "peak/byte", "held/byte");
    for (const auto& shape : shapes) {
        std::ofstream(file, std::ios::binary)
            .write(shape.Text.data(), static_cast<std::streamsize>(shape.Text.size()));
        memo.SetTextBuf("");
        QApplication::processEvents();
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = bench::StatusKiB("VmRSS:");
        LoadTextFile(&memo, file.string());
        QApplication::processEvents();
        const long peak = bench::StatusKiB("VmHWM:");
        const long held = bench::StatusKiB("VmRSS:");
        const double bytes = static_cast<double>(shape.Text.size()) / 1024;
        std::printf("%-28s %10.2f %10.2f\n", shape.Title, static_cast<double>(peak - before) / bytes,
                    static_cast<double>(held - before) / bytes);
    }
    fs::remove(file);
    return 0;
}
