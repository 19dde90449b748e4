// The edit area's own view with a screen reader listening and without: a key typed at the end of a text of
// short lines and in a long line (in its middle and at its end), each the key and the paint it causes.
// Listening, every notice is taken as a bridge would take it (its offsets and the text it carries), and a
// reader that reads along asks for the character at the caret after each key. The rounds of each mode
// alternate, so that both see the same machine; each figure is the median of all of a mode's keys.
// Beside them: the reader's first question, which makes the map of the whole text, and the map's size.
//
//     fayly_bench_memoview_access [MiB of short lines] [MiB in one line]      (100 and 10 by default)
#include "bench/BenchSupport.h"
#include "platform/qt/MemoViewAccessible_p.h"
#include "platform/qt/MemoViewUnits_p.h"
#include "platform/qt/MemoView_p.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

enum class TMode { Off, Listening, ReadingAlong };
constexpr const char* ModeNames[] = {"no reader", "reader listening", "reader reading along"};

long long Taken = 0; // what the notices carried, so that nothing is optimised away

void Listen(bool on)
{
    if (!on) {
        SetViewNoticeSink({});
        return;
    }
    SetViewNoticeSink([](QAccessibleEvent* e) {
        switch (e->type()) {
        case QAccessible::TextInserted:
            Taken += static_cast<QAccessibleTextInsertEvent*>(e)->textInserted().size();
            break;
        case QAccessible::TextCaretMoved:
            Taken += static_cast<QAccessibleTextCursorEvent*>(e)->cursorPosition();
            break;
        default:
            ++Taken;
        }
    });
}

// One key typed at the caret, as the mode hears it, and the paint after it: the key alone and with it.
std::pair<double, double> Key(TMemoView& view, TMode mode)
{
    const auto start = TClock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&view, &press);
    if (mode == TMode::ReadingAlong) {
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
        int from = 0;
        int to = 0;
        Taken += text->textAtOffset(text->cursorPosition() - 1, QAccessible::CharBoundary, &from, &to).size();
    }
    const auto typed = TClock::now();
    view.viewport()->repaint();
    return {Ms(typed - start), Ms(TClock::now() - start)};
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Keys at the caret, the modes in turn, rounds of 40 keys each, 10 rounds; then the text as it was.
void Keys(TMemoView& view, const char* where)
{
    std::vector<double> keys[3];
    std::vector<double> painted[3];
    const std::size_t caret = view.Caret();
    for (int round = 0; round < 10; ++round)
        for (const TMode mode : {TMode::Off, TMode::Listening, TMode::ReadingAlong}) {
            Listen(mode != TMode::Off);
            if (mode != TMode::Off)
                QAccessible::queryAccessibleInterface(&view)->textInterface()->cursorPosition();
            for (int i = 0; i < 40; ++i) {
                const auto [key, withPaint] = Key(view, mode);
                keys[static_cast<int>(mode)].push_back(key);
                painted[static_cast<int>(mode)].push_back(withPaint);
            }
        }
    Listen(false);
    view.SetSelection(caret, view.Caret());
    view.Insert({});
    for (const auto* times : {keys, painted}) {
        const double off = Median(times[0]);
        std::printf("  %-9s %-14s", times == keys ? "key" : "key+paint", where);
        for (int mode = 0; mode < 3; ++mode) {
            const double m = Median(times[mode]);
            std::printf("  %s %.4f ms", ModeNames[mode], m);
            if (mode > 0)
                std::printf(" (%.3fx)", m / off);
        }
        std::printf("\n");
    }
}

void Run(TMemoView& view, const char* title, std::string text, bool middle)
{
    Listen(false);
    view.Model().SetText("");
    view.Model().TakeText(std::move(text));
    view.viewport()->repaint();
    std::printf("%s (%s, %zu lines)\n", title, bench::SizeName(view.Model().Size()).c_str(),
                view.Model().LineCount());
    view.SetCaret(view.Model().Size());
    view.viewport()->repaint();
    Listen(true);
    const auto start = TClock::now();
    const int units = QAccessible::queryAccessibleInterface(&view)->textInterface()->characterCount();
    const double first = Ms(TClock::now() - start);
    std::printf(
        "  a reader's first question (the map made): %.1f ms for %d units, a mark of 16 bytes every %zu\n",
        first, units, TTextUnits::Step);
    Keys(view, "at the end");
    if (middle) {
        view.SetCaret(view.Model().CharStart(view.Model().Size() / 2));
        view.viewport()->repaint();
        Keys(view, "in the middle");
    }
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
    Run(view, "Russian prose, lines of 70", bench::Prose(lines, bench::TBreaks::CrLf, bench::TCharset::Utf8),
        true);
    Run(view, "Russian prose, one line",
        bench::Prose(line, bench::TBreaks::CrLf, bench::TCharset::Utf8, 1, 0), true);
    std::printf("(notices taken: %lld)\n", Taken);
    return 0;
}
