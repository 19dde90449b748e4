// LoadTextFile and SaveTextFile through a real memo on the offscreen platform, beside bare Qt doing the
// least a viewer can: one read, QString::fromUtf8 and setPlainText into Qt's own plain text edit.
#include "bench/BenchSupport.h"
#include "platform/qt/Widgets_p.h"
#include "textfile/TextFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

namespace {

namespace fs = std::filesystem;
using bench::TBreaks;
using bench::TCharset;

constexpr std::size_t MB = std::size_t{1} << 20;

fs::path& Folder()
{
    static fs::path folder;
    return folder;
}

// The prose file of that size and kind, written once.
std::string FileOf(std::size_t size, TBreaks breaks, std::size_t lineLength = 70, std::uint32_t seed = 1)
{
    // The name carries every parameter, so different texts cannot share a file: 10 MB with LF,
    // lines of 70 and seed 2 is prose-10485760-0-70-2.txt.
    const fs::path path = Folder() / ("prose-" + std::to_string(size) + "-" + std::to_string(int(breaks)) +
                                      "-" + std::to_string(lineLength) + "-" + std::to_string(seed) + ".txt");
    if (!fs::exists(path)) {
        const std::string text = bench::Prose(size, breaks, TCharset::Utf8, seed, lineLength);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    return path.string();
}

// The edit areas stand shown at the size of the main window's memo, so layout and painting are real.
void Show(QWidget* widget)
{
    widget->resize(185, 129);
    widget->show();
    QApplication::processEvents();
}

TMemo& Memo()
{
    // Made at the first call and not deleted, so no widget is destroyed among the statics at exit.
    // The benchmarks share it, and each one empties it when done.
    static auto* memo = [] {
        auto* m = new TMemo(nullptr);
        m->SetScrollBars(TScrollStyle::Vertical);
        Show(WidgetOf(m));
        return m;
    }();
    return *memo;
}

QPlainTextEdit& BareEdit()
{
    static auto* edit = [] {
        auto* e = new QPlainTextEdit;
        e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        Show(e);
        return e;
    }();
    return *edit;
}

// Before each load, the memo holds `before` (empty: nothing), untimed.
void Load(benchmark::State& state, std::string file, std::string before)
{
    TMemo& memo = Memo();
    for (auto _ : state) {
        state.PauseTiming();
        if (before.empty())
            memo.SetTextBuf("");
        else
            LoadTextFile(&memo, before);
        // Painting and layout left over from the preparation are worked off here, or they would
        // count towards the timed load.
        QApplication::processEvents();
        state.ResumeTiming();
        LoadTextFile(&memo, file);
        // Still timed: the figure includes the events the load has queued, as it does in BareLoad.
        QApplication::processEvents();
    }
    memo.SetTextBuf("");
}

void BareLoad(benchmark::State& state, std::string file)
{
    QPlainTextEdit& edit = BareEdit();
    for (auto _ : state) {
        state.PauseTiming();
        edit.clear();
        QApplication::processEvents();
        state.ResumeTiming();
        {
            // The block frees the file and the raw bytes before the events run, so they are not
            // held during painting.
            QFile f(QString::fromStdString(file));
            if (!f.open(QIODevice::ReadOnly)) {
                // The run is marked as failed, so the reporter keeps no time for it and its ratios
                // are left out. The library leaves it to the body to leave the loop.
                state.SkipWithError("cannot open the file");
                break;
            }
            const QByteArray bytes = f.readAll();
            edit.setPlainText(QString::fromUtf8(bytes));
        }
        QApplication::processEvents();
    }
    edit.clear();
}

void Save(benchmark::State& state, std::string file)
{
    TMemo& memo = Memo();
    // Loading stands before the loop and is not timed.
    LoadTextFile(&memo, file);
    const std::string out = (Folder() / "saved.txt").string();
    for (auto _ : state)
        SaveTextFile(&memo, out);
    memo.SetTextBuf("");
}

void BareSave(benchmark::State& state, std::string file)
{
    QPlainTextEdit& edit = BareEdit();
    {
        QFile f(QString::fromStdString(file));
        if (f.open(QIODevice::ReadOnly))
            edit.setPlainText(QString::fromUtf8(f.readAll()));
    }
    const QString out = QString::fromStdString((Folder() / "bare-saved.txt").string());
    for (auto _ : state) {
        QFile f(out);
        // The conversion to UTF-8 is part of the timed work, and so is the closing of the file, as
        // f is destroyed at the end of each round.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(edit.toPlainText().toUtf8()) < 0) {
            state.SkipWithError("cannot write the file");
            break;
        }
    }
    edit.clear();
}

void Register()
{
    auto add = [](const std::string& name, auto fn, auto... args) {
        // The fixed count adds "/iterations:3" to the reported name; BaseName takes it off again,
        // so the pairs below use the name as given here.
        benchmark::RegisterBenchmark(name.c_str(), fn, args...)->Unit(benchmark::kMillisecond)->Iterations(3);
    };
    for (const std::size_t size : {10 * MB, 100 * MB}) {
        const std::string s = bench::SizeName(size);
        // The files are written during registration, outside any timing, even for benchmarks that
        // a filter then leaves out.
        const std::string file = FileOf(size, TBreaks::Lf);
        add("LoadTextFile/" + s, Load, file, std::string());
        add("bare Qt load/" + s, BareLoad, file);
        // Seed 2 gives a different text of the same size for the memo to hold before each load.
        add("LoadTextFile over another text/" + s, Load, file, FileOf(size, TBreaks::Lf, 70, 2));
        add("SaveTextFile/" + s, Save, file);
        add("bare Qt save/" + s, BareSave, file);
        bench::AddRatio("LoadTextFile " + s + ", x bare Qt time", "LoadTextFile/" + s, "bare Qt load/" + s,
                        false);
        // The reference loads into an edit already cleared off the clock, so this ratio also
        // carries the cost of replacing the old text.
        bench::AddRatio("LoadTextFile over another text " + s + ", x bare Qt time",
                        "LoadTextFile over another text/" + s, "bare Qt load/" + s, false);
        bench::AddRatio("SaveTextFile " + s + ", x bare Qt time", "SaveTextFile/" + s, "bare Qt save/" + s,
                        false);
    }
    // A line length of 0 puts in no breaks at all.
    const std::string line = FileOf(10 * MB, TBreaks::Lf, 0);
    add("LoadTextFile/10 MB one line", Load, line, std::string());
    add("bare Qt load/10 MB one line", BareLoad, line);
    bench::AddRatio("LoadTextFile 10 MB one line, x bare Qt time", "LoadTextFile/10 MB one line",
                    "bare Qt load/10 MB one line", false);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this when the application is made, so it must be set before Memo(). The 0 leaves a
    // platform chosen by the caller in place.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/fayly-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    // FileOf and both save benchmarks build their paths on this, so it must be set before
    // Register.
    Folder() = pattern;
    Memo(); // the application comes up with the first control
    // A widget needs a living application, so this has to follow Memo().
    BareEdit();
    Register();
    const int result = bench::RunWithRatios(argc, argv);
    std::error_code ignored;
    // With an error code the removal does not throw, so a failed cleanup leaves the exit code as
    // the benchmarks set it.
    fs::remove_all(Folder(), ignored);
    return result;
}
