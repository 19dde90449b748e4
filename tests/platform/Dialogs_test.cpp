// The file dialogs: where they stand, what they start with, the options they run with, and what a
// confirmed or cancelled dialog leaves in FileName.
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/Modal.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>

namespace {

TEST(PlaceDialog, CentresAcrossAndStandsOneThirdDown)
{
    struct Row {
        TBounds Monitor;
        int Width, Height;
        int Left, Top;
    };
    const Row rows[] = {
        {{0, 0, 1280, 1024}, 600, 400, 340, 208},
        {{0, 0, 1280, 1024},
         601,
         401,
         339,
         207}, // (1280 - 601) / 2 = 339.5 and (1024 - 401) / 3 = 207.67 truncate
        {{1280, 0, 1920, 1080}, 800, 500, 1840, 193},
        {{-1024, -200, 1024, 768}, 500, 300, -762, -44},
        {{0, 0, 640, 480}, 800, 600, -80, -40}, // larger than the monitor: truncated toward zero
    };
    for (const Row& r : rows) {
        const TBounds b = PlaceDialog(r.Monitor, r.Width, r.Height);
        EXPECT_EQ(b, (TBounds{r.Left, r.Top, r.Width, r.Height}))
            << r.Monitor.Left << "," << r.Monitor.Top << " " << r.Monitor.Width << "x" << r.Monitor.Height
            << " gave " << b.Left << "," << b.Top;
    }
}

// The window manager frames, sizes, places and activates a dialog in an order and at a time of its own.
// Each row is what the window looks like at each event; where it must be moved then, if anywhere.
TEST(Placement, FollowsTheOuterSizeUntilSettledAndNeverUndoesTheUser)
{
    const auto place = [](QSize outer) {
        const TBounds b = PlaceDialog({0, 0, 1280, 1024}, outer.width(), outer.height());
        return QPoint(b.Left, b.Top);
    };
    const QSize client(600, 400), framed(610, 430), wider(700, 500), tiny(4, 61);
    struct TSeen {
        QPoint At; // the frame's top left; Target means where the last move asked for
        QSize Outer, Client;
        bool Active = false;
        bool User = false; // the user presses a key or button instead
        std::optional<QSize> MovedFor;
    };
    const QPoint target(-1, -1), elsewhere(5, 5);
    struct Row {
        const char* Name;
        std::vector<TSeen> Seen;
    };
    const Row rows[] = {
        {"framed after it is shown, then settled; a later size is the user's",
         {{{0, 0}, client, client, false, false, client},
          {target, framed, client, false, false, framed},
          {target, framed, client, true, false, {}},
          {target, wider + (framed - client), wider, true, false, {}}}},
        {"sizes that come late and in any order: placed for each",
         {{{0, 0}, tiny, tiny, false, false, tiny},
          {target, tiny + (framed - client), tiny, true, false, tiny + (framed - client)},
          {target, framed + QSize(0, 33), client + QSize(0, 33), false, false, framed + QSize(0, 33)},
          {target, framed, client, false, false, framed},
          {target, framed, client, true, false, {}},
          {target, wider, wider, true, false, {}}}},
        {"a position it did not ask for neither settles it nor is undone",
         {{{0, 0}, framed, client, false, false, framed},
          {elsewhere, framed, client, true, false, {}},
          {target, framed, client, true, false, {}},
          {target, wider, client, true, false, {}}}},
        {"no frame (no window manager): only the user settles it",
         {{{0, 0}, client, client, true, false, client},
          {target, client, client, true, false, {}},
          {target, wider, wider, true, false, wider},
          {target, wider, wider, true, true, {}},
          {target, client, client, true, false, {}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TPlacement placement(place);
        QPoint last;
        int step = 0;
        for (const TSeen& seen : row.Seen) {
            SCOPED_TRACE(step++);
            if (seen.User) {
                placement.UserInput();
                continue;
            }
            const std::optional<QPoint> moved = placement.Observe(
                QRect(seen.At == target ? last : seen.At, seen.Outer), seen.Client, seen.Active);
            ASSERT_EQ(moved.has_value(), seen.MovedFor.has_value());
            if (moved) {
                EXPECT_EQ(*moved, place(*seen.MovedFor));
                last = *moved;
            }
        }
    }
}

// On a real window: placed for its outer size when shown; once settled, a resize does not move it.
TEST(Placer, StandsWhereTheRuleSaysOnceShownAndStaysWhenResized)
{
    (void)Application->Title();
    QWidget window;
    window.resize(300, 160);
    const QPoint home(100, 50);
    std::vector<QSize> asked;
    const TPlacer placer(&window, [&](QSize outer) {
        asked.push_back(outer);
        return home - QPoint(outer.width() - 300, 0);
    });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(testsupport::WaitFor([&] { return window.isActiveWindow(); }));
    QApplication::processEvents();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), window.frameGeometry().size());
    const QPoint placed = window.frameGeometry().topLeft();
    EXPECT_EQ(placed, home - QPoint(window.frameGeometry().width() - 300, 0));
    window.resize(400, 200);
    QApplication::processEvents();
    EXPECT_EQ(window.frameGeometry().topLeft(), placed);
    EXPECT_EQ(asked.size(), 1u);
}

struct TDialogState {
    bool Found = false;
    bool Save = false, NoOverwriteQuestion = false, AnyFile = false, Widgets = false, SizeGrip = false,
         AppModal = false;
    QString DefaultSuffix, AcceptText, StartName, Folder;
    QStringList Filters;
};

// Inspects the next file dialog, then types the name and confirms, or cancels.
void InspectNextDialog(TDialogState& state, const QString& answer)
{
    QTimer::singleShot(5, [&state, answer] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible()) {
            InspectNextDialog(state, answer);
            return;
        }
        state.Found = true;
        state.Save = d->acceptMode() == QFileDialog::AcceptSave;
        state.NoOverwriteQuestion = d->testOption(QFileDialog::DontConfirmOverwrite);
        state.AnyFile = d->fileMode() == QFileDialog::AnyFile;
        state.Widgets = d->testOption(QFileDialog::DontUseNativeDialog);
        state.SizeGrip = d->isSizeGripEnabled();
        state.AppModal = d->windowModality() == Qt::ApplicationModal;
        state.DefaultSuffix = d->defaultSuffix();
        state.Filters = d->nameFilters();
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        state.StartName = edit->text();
        state.Folder = d->directory().absolutePath();
        if (auto* box = d->findChild<QDialogButtonBox*>())
            if (!box->buttons().isEmpty())
                state.AcceptText = box->buttons().constFirst()->text();
        if (answer.isEmpty()) {
            d->reject();
            return;
        }
        QApplication::setActiveWindow(d);
        edit->setFocus();
        edit->setText(answer);
        QMetaObject::invokeMethod(d, "accept");
    });
}

TEST(FileDialogs, RunWithTheirOptionsAndReturnTheFullPathOrNothing)
{
    (void)Application->Title(); // the timers below need the application object
    testsupport::TTempDir dir;
    testsupport::WriteFileBytes(dir / "old.txt", "x");
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        std::unique_ptr<TOpenDialog> dialog =
            save ? std::make_unique<TSaveDialog>(nullptr) : std::make_unique<TOpenDialog>(nullptr);
        const std::string start = (dir / "old.txt").string();
        dialog->SetFileName(start);

        TDialogState cancelled;
        InspectNextDialog(cancelled, QString());
        EXPECT_FALSE(dialog->Execute());
        ASSERT_TRUE(cancelled.Found);
        EXPECT_EQ(dialog->FileName(), start) << "a cancelled dialog leaves FileName alone";
        EXPECT_EQ(cancelled.Save, save);
        EXPECT_TRUE(cancelled.Widgets);
        EXPECT_TRUE(cancelled.NoOverwriteQuestion);
        EXPECT_TRUE(cancelled.AnyFile) << "no existence check";
        EXPECT_TRUE(cancelled.SizeGrip);
        EXPECT_TRUE(cancelled.AppModal);
        EXPECT_TRUE(cancelled.DefaultSuffix.isEmpty());
        EXPECT_LE(cancelled.Filters.size(), 1) << "no file-type list";
        EXPECT_EQ(cancelled.StartName, QStringLiteral("old.txt"));
        EXPECT_EQ(cancelled.Folder, QString::fromStdString(dir.Path().string()));

        // A relative name typed in the dialog comes back absolute, also when no such file exists.
        TDialogState confirmed;
        InspectNextDialog(confirmed, QStringLiteral("new name"));
        EXPECT_TRUE(dialog->Execute());
        EXPECT_EQ(dialog->FileName(), (dir / "new name").string());
    }
}

// Every dialog draws icons of its own; once it is gone they must not stay behind in memory, or a long
// session grows with each dialog shown (Qt's pixmap cache keeps even the names of pixmaps it drops).
TEST(FileDialogs, LeaveNoMemoryBehind)
{
#if FAYLY_OWN_ALLOCATOR
    (void)Application->Title();
    testsupport::TTempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        testsupport::WriteFileBytes(dir / name, "x");
    TOpenDialog dialog(nullptr);
    dialog.SetFileName((dir / "a.txt").string());
    // Each dialog is drawn whole, its file list loaded, then cancelled.
    std::function<void()> drawAndCancel = [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* list = d != nullptr ? d->findChild<QAbstractItemView*>(QStringLiteral("listView")) : nullptr;
        if (list == nullptr || !d->isVisible() ||
            !testsupport::WaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= 3; })) {
            QTimer::singleShot(5, drawAndCancel);
            return;
        }
        (void)d->grab();
        d->reject();
    };
    auto showSome = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QTimer::singleShot(5, drawAndCancel);
            dialog.Execute();
        }
    };
    showSome(10); // caches that fill once: fonts, the style's own pixmaps, settings
    // A leak grows the heap in every block of dialogs; what else moves (a hash grown, a thread's state) does
    // so once, in one block or another.
    long long least = std::numeric_limits<long long>::max();
    for (int block = 0; block < 3; ++block) {
        const long long before = testsupport::LiveHeapBytes();
        showSome(80);
        least = std::min(least, testsupport::LiveHeapBytes() - before);
    }
    // Kept names came to some 330 bytes a dialog, 26 KiB a block.
    EXPECT_LT(least, 8 * 1024) << "the heap grew by at least " << least
                               << " bytes in each block of 80 dialogs";
#else
    GTEST_SKIP() << "the sanitizer owns the heap";
#endif
}

// Run once more under a Russian locale: the dialogs speak the user's language, as the system's do.
TEST(FileDialogs, SpeakTheUsersLanguage)
{
    if (QLocale().language() != QLocale::Russian)
        GTEST_SKIP() << "runs under a Russian locale";
    (void)Application->Title();
    TOpenDialog dialog(nullptr);
    TDialogState state;
    InspectNextDialog(state, QString());
    dialog.Execute();
    EXPECT_EQ(state.AcceptText.remove(QLatin1Char('&')), QStringLiteral("Открыть"));
}

} // namespace
