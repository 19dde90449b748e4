// The file dialog on a folder of many entries, on the offscreen platform: reading and ordering the
// folder, the dialog coming up with it drawn, a keystroke in the name field (its completion list) and in
// the list (type-ahead), and Tab completing in the name field.
#include "bench/BenchSupport.h"
#include "platform/Forms.h"
#include "platform/qt/FileDialog_p.h"
#include "platform/qt/FolderList_p.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

namespace {

namespace fs = std::filesystem;

fs::path& Folder()
{
    static fs::path folder;
    return folder;
}

// A folder of count entries, made once: one in a hundred a folder, the rest empty files named in
// Russian with numbers, as a photo or mail folder would be.
std::string FolderOf(int count)
{
    const fs::path path = Folder() / std::to_string(count);
    if (fs::exists(path))
        return path.string();
    fs::create_directory(path);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, i % 100 == 0 ? "папка %06d" : "снимок %06d.jpg", i);
        const std::string entry = (path / name).string();
        if (i % 100 == 0) {
            fs::create_directory(entry);
        } else {
            const int fd = open(entry.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                close(fd);
        }
    }
    return path.string();
}

void ReadAndOrder(benchmark::State& state)
{
    const std::string folder = FolderOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        (void)_;
        const TFolderListing listing = ReadFolder(folder);
        benchmark::DoNotOptimize(listing.Entries.data());
    }
}

// From the dialog's making to its first drawing with the folder listed.
void DialogUp(benchmark::State& state)
{
    const std::string folder = FolderOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        (void)_;
        TFileDialogWidget dialog(nullptr, false, folder + "/снимок 000001.jpg", {});
        dialog.show();
        (void)dialog.grab();
        state.PauseTiming();
        dialog.hide();
        state.ResumeTiming();
    }
}

// The dialog up, active and drawn.
void ShowActive(TFileDialogWidget& dialog)
{
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QApplication::processEvents();
}

// One letter typed in the name field (the completion list filters all names) or in the list (type-ahead),
// each taken back before the next.
void Keystroke(benchmark::State& state, bool inList)
{
    TFileDialogWidget dialog(nullptr, false,
                             FolderOf(static_cast<int>(state.range(0))) + "/снимок 000001.jpg", {});
    ShowActive(dialog);
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("list"));
    name->clear();
    for (auto _ : state) {
        (void)_;
        if (inList) {
            QTest::keyClick(list, Qt::Key_Z); // no name starts with it: every row is looked at
        } else {
            // Every file name starts so: all of them are offered.
            QKeyEvent key(QEvent::KeyPress, 0x0441, Qt::NoModifier, QStringLiteral("с"));
            QApplication::sendEvent(name, &key);
            QAbstractItemView* offered = dialog.findChild<QCompleter*>()->popup();
            if (!offered->isVisible() || offered->model()->rowCount() < state.range(0) / 2) {
                state.SkipWithError("the names are not offered");
                break;
            }
            (void)offered->grab();
            state.PauseTiming();
            name->clear();
            state.ResumeTiming();
        }
    }
}

// Tab after one letter that every file name starts with: the common part of them all is completed, and
// the names that still fit are offered.
void TabCompletion(benchmark::State& state)
{
    TFileDialogWidget dialog(nullptr, false,
                             FolderOf(static_cast<int>(state.range(0))) + "/снимок 000001.jpg", {});
    ShowActive(dialog);
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
    for (auto _ : state) {
        (void)_;
        state.PauseTiming();
        name->setText(QStringLiteral("с"));
        name->setFocus();
        state.ResumeTiming();
        QTest::keyClick(name, Qt::Key_Tab);
        if (!name->text().startsWith(QStringLiteral("снимок 0"))) {
            state.SkipWithError("the common part is not completed");
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/fayly-bench-dialog-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    Folder() = pattern;
    (void)Application->Title(); // the application comes up
    for (const int count : {1000, 100000}) {
        benchmark::RegisterBenchmark("ReadFolder", ReadAndOrder)->Arg(count)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("dialog up and drawn", DialogUp)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("keystroke in the name field", Keystroke, false)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("keystroke in the list", Keystroke, true)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Tab in the name field", TabCompletion)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
    }
    const int result = bench::RunWithRatios(argc, argv);
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
    return result;
}
