// Where a dialog or a failure box stands: the rule that places it over its monitor, and the placer that
// follows the window manager until the window stands framed, active and in place, and then leaves it to the
// user.
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include <QApplication>
#include <QWindow>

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

// A dialog kept inside the part of its monitor that panels leave free, moved as little as it takes.
TEST(PlaceDialog, KeepsInsideTheFreeAreaMovedTheLeast)
{
    struct Row {
        const char* Name;
        TBounds Place, Area;
        int Left, Top;
    };
    const Row rows[] = {
        {"inside: stays", {340, 208, 600, 400}, {0, 0, 1280, 1024}, 340, 208},
        {"over the right and bottom edges", {900, 800, 600, 400}, {0, 0, 1280, 1024}, 680, 624},
        {"under a panel at the top", {100, 5, 600, 400}, {0, 30, 1280, 994}, 100, 30},
        {"wider and taller than the area: its top left", {-80, -40, 800, 600}, {0, 24, 640, 456}, 0, 24},
        {"a monitor left of the first", {-1500, 100, 600, 400}, {-1024, 0, 1024, 768}, -1024, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(KeepInside(r.Place, r.Area), (TBounds{r.Left, r.Top, r.Place.Width, r.Place.Height}));
    }
}

// The window manager frames, sizes, places and activates a dialog in an order and at a time of its own.
// Each row is what the window looks like at each event; where it must be moved then, if anywhere. Once
// framed, active and in place, the place is asked for once more: the manager may have lost a request.
TEST(Placement, FollowsTheOuterSizeAndTheManagerUntilInPlaceAndNeverUndoesTheUser)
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
        bool Resizable = true;
    };
    const Row rows[] = {
        {"framed after it is shown, then settled; a later size is the user's",
         {{{0, 0}, client, client, false, false, client},
          {target, framed, client, false, false, framed},
          {target, framed, client, true, false, framed},
          {target, wider + (framed - client), wider, true, false, {}}}},
        {"sizes that come late and in any order: placed for each",
         {{{0, 0}, tiny, tiny, false, false, tiny},
          {target, tiny + (framed - client), tiny, true, false, tiny + (framed - client)},
          {target, framed + QSize(0, 33), client + QSize(0, 33), false, false, framed + QSize(0, 33)},
          {target, framed, client, false, false, framed},
          {target, framed, client, true, false, framed},
          {target, wider, wider, true, false, {}}}},
        {"moved by the window manager before it stands in place: put back; then a move is the user's",
         {{{0, 0}, framed, client, false, false, framed},
          {elsewhere, framed, client, false, false, framed},
          {target, framed, client, true, false, framed},
          {elsewhere, framed, client, true, false, {}},
          {elsewhere, wider, client, true, false, {}}}},
        {"no frame (no window manager): only the user settles it",
         {{{0, 0}, client, client, true, false, client},
          {target, client, client, true, false, {}},
          {target, wider, wider, true, false, wider},
          {target, wider, wider, true, true, {}},
          {target, client, client, true, false, {}}}},
        {"a box of fixed size follows its size once in place, but never undoes the user's move",
         {{{0, 0}, framed + QSize(0, 18), client + QSize(0, 18), false, false, framed + QSize(0, 18)},
          {target, framed + QSize(0, 18), client + QSize(0, 18), true, false, framed + QSize(0, 18)},
          {target, framed, client, true, false, framed},
          {target, framed, client, true, false, framed},
          {elsewhere, framed, client, true, false, {}},
          {elsewhere, framed, client, true, true, {}},
          {elsewhere, wider, wider, true, false, {}}},
         false},
    };
    // A manager that keeps the window where it wants it has the last word after a few put-backs.
    Row insisting{"a manager that insists on a place of its own has the last word", {}};
    insisting.Seen.push_back({{0, 0}, framed, client, false, false, framed});
    for (int i = 0; i < 8; ++i)
        insisting.Seen.push_back({elsewhere, framed, client, true, false, framed});
    insisting.Seen.push_back({elsewhere, framed, client, true, false, {}});
    std::vector<Row> all(std::begin(rows), std::end(rows));
    all.push_back(insisting);
    for (const Row& row : all) {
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
            const std::optional<QPoint> moved =
                placement.Observe(QRect(seen.At == target ? last : seen.At, seen.Outer), seen.Client,
                                  seen.Active, row.Resizable);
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

} // namespace
