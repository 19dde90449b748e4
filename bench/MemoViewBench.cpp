// The edit area's own view on the offscreen platform, shown at the main window's memo size: a text of
// short lines and one long line, each put in and painted, then keys typed at its end and in its middle.
// Each figure is one wall-clock time (the keys: the median and the worst of their runs); the peak of the
// resident size is VmHWM, reset before each text, over the resident size before it.
//
// The long line is shown three times: a jump to its end at once, after events have run until the view
// has wrapped it on to its end, and without word wrap, in rows of 8 Ki units scrolled sideways.
//
//     fayly_bench_memoview [MiB of short lines] [MiB in one line]      (100 and 10 by default)
#include "bench/BenchSupport.h"
#include "platform/qt/MemoView_p.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

template <class Fn> double Time(Fn&& fn)
{
    const auto start = TClock::now();
    fn();
    return Ms(TClock::now() - start);
}

void Send(TMemoView& view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
          const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&view, &press);
}

// Typed characters at the caret: the key alone, and the key with the paint it causes.
struct TKeys {
    double KeyMedian = 0, KeyWorst = 0, PaintMedian = 0, PaintWorst = 0;
};

TKeys TypeKeys(TMemoView& view, int runs)
{
    std::vector<double> keys;
    std::vector<double> paints;
    for (int i = 0; i < runs; ++i) {
        const auto start = TClock::now();
        Send(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        const auto typed = TClock::now();
        view.viewport()->repaint();
        const auto painted = TClock::now();
        keys.push_back(Ms(typed - start));
        paints.push_back(Ms(painted - start));
    }
    std::sort(keys.begin(), keys.end());
    std::sort(paints.begin(), paints.end());
    return {keys[keys.size() / 2], keys.back(), paints[paints.size() / 2], paints.back()};
}

void Run(TMemoView& view, const char* title, std::string text, bool idle = false)
{
    double alone = 0;
    {
        // The model alone takes the same text, for what the view adds to it.
        TTextModel model(view.Model().CodePage());
        std::string copy = text;
        alone = Time([&] { model.TakeText(std::move(copy)); });
    }
    view.Model().SetText("");
    view.viewport()->repaint();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = bench::StatusKiB("VmRSS:");
    const std::size_t size = text.size();
    const double taken = Time([&] { view.Model().TakeText(std::move(text)); });
    const double shown = Time([&] { view.viewport()->repaint(); });
    double idleWrap = -1;
    if (idle) {
        // Events run, as in a session where the user reads before going on: long lines wrap on.
        idleWrap = Time([&] {
            while (!view.Rows().RowsFor(view.TopLine(), 0).Complete)
                QApplication::processEvents();
        });
    }
    const double toEnd = Time([&] {
        Send(view, Qt::Key_End, Qt::ControlModifier);
        view.viewport()->repaint();
    });
    const TKeys atEnd = TypeKeys(view, 50);
    const double toMiddle = Time([&] {
        view.SetCaret(view.Model().CharStart(view.Model().Size() / 2));
        view.viewport()->repaint();
    });
    const TKeys inMiddle = TypeKeys(view, 50);
    const double back = Time([&] {
        Send(view, Qt::Key_Home, Qt::ControlModifier);
        view.viewport()->repaint();
    });
    const long peak = bench::StatusKiB("VmHWM:");
    std::printf("%s (%s, %zu lines)\n", title, bench::SizeName(size).c_str(), view.Model().LineCount());
    std::printf("  text taken by the model and view  %9.2f ms (a model alone: %.2f ms)\n", taken, alone);
    std::printf("  first paint                       %9.2f ms\n", shown);
    if (idle)
        std::printf("  events run until the top line is wrapped %.2f ms\n", idleWrap);
    std::printf("  Ctrl+End and paint                %9.2f ms\n", toEnd);
    std::printf("  key at the end: key / key+paint   %9.3f / %.3f ms (worst %.3f / %.3f)\n", atEnd.KeyMedian,
                atEnd.PaintMedian, atEnd.KeyWorst, atEnd.PaintWorst);
    std::printf("  caret to the middle and paint     %9.2f ms\n", toMiddle);
    std::printf("  key in the middle: key / key+paint%9.3f / %.3f ms (worst %.3f / %.3f)\n",
                inMiddle.KeyMedian, inMiddle.PaintMedian, inMiddle.KeyWorst, inMiddle.PaintWorst);
    std::printf("  Ctrl+Home and paint               %9.2f ms\n", back);
    std::printf("  peak resident size                %9.1f MiB, the text's bytes held before it included\n",
                static_cast<double>(peak) / 1024);
    std::printf("  peak resident size over before    %9.1f MiB (%.2f per byte)\n",
                static_cast<double>(peak - before) / 1024,
                static_cast<double>(peak - before) * 1024 / static_cast<double>(size));
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t lines = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) << 20;
    const std::size_t line = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10) << 20;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    TMemoView view(TCodePage::FromName("UTF-8"));
    view.resize(185, 129);
    view.show();
    QApplication::processEvents();
    Run(view, "Russian prose, lines of 70, small enough for a scroll bar that counts rows",
        bench::Prose(60 << 10, bench::TBreaks::CrLf, bench::TCharset::Utf8));
    Run(view, "Russian prose, lines of 70", bench::Prose(lines, bench::TBreaks::CrLf, bench::TCharset::Utf8));
    Run(view, "Russian prose, one line",
        bench::Prose(line, bench::TBreaks::CrLf, bench::TCharset::Utf8, 1, 0));
    Run(view, "Russian prose, one line, wrapped on while idle first",
        bench::Prose(line, bench::TBreaks::CrLf, bench::TCharset::Utf8, 1, 0), true);
    view.SetWordWrap(false);
    Run(view, "Russian prose, one line, not wrapped (rows of 8 Ki units, scrolled sideways)",
        bench::Prose(line, bench::TBreaks::CrLf, bench::TCharset::Utf8, 1, 0));
    Run(view, "Russian prose, lines of 70, not wrapped",
        bench::Prose(lines, bench::TBreaks::CrLf, bench::TCharset::Utf8));
    return 0;
}
