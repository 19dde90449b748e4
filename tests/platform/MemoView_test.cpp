// The edit area's own view, a real widget on the offscreen platform: what it lays out and paints, and how
// it scrolls. Keys and the mouse are in MemoViewEdit_test.cpp, the clipboard, input methods and drops in
// MemoViewTransfer_test.cpp, the rows themselves in MemoViewRows_test.cpp.
#include "platform/qt/MemoView_p.h"
#include "platform/qt/TextConversion_p.h"
#include "tests/platform/MemoViewSupport.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

using namespace std::string_literals;
using memoview::Prose;
using memoview::Show;
using memoview::WholeLineRows;

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Lines of prose of about the given length each.
std::string ProseLines(int lines, int length, unsigned seed = 3)
{
    std::string text;
    for (int line = 0; line < lines; ++line) {
        if (line > 0)
            text += "\r\n";
        text += Utf8(Prose(length, seed + static_cast<unsigned>(line)));
    }
    return text;
}

bool InView(TMemoView& view, std::size_t pos)
{
    const QRect caret = view.CaretRect(pos);
    return !caret.isEmpty() && view.viewport()->rect().contains(caret);
}

int DarkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
}

QImage Drawn(std::string_view text)
{
    const auto view = Show(text, "UTF-8", QSize(120, 40));
    view->clearFocus(); // no caret in the picture
    return view->viewport()->grab().toImage();
}

// A NUL is drawn as a mark of its own, a filled box: like no character that can be typed or that a byte
// decodes to, and heavier than the mark of a byte that does not decode.
TEST(MemoView, DrawsANulAsAMarkNoCharacterLooksLike)
{
    const QImage nul = Drawn("x\0x"s);
    for (const std::string& other :
         {"x0x"s, "x?x"s, "x x"s, "x\xFFx"s, "x\xEF\xBF\xBDx"s, "x\xE2\x96\x88x"s}) {
        SCOPED_TRACE(other);
        EXPECT_NE(Drawn(other), nul);
    }
    EXPECT_GT(DarkPixels(nul), DarkPixels(Drawn("x\xFFx")) + 10) << "a filled box, not the glyph of a byte";
}

// The text, the background and the selection in the palette's colours; the selection hidden without focus.
TEST(MemoView, PaintsInThePalettesColoursAndHidesTheSelectionWithoutFocus)
{
    const auto view = Show("WWWW WWWW");
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, QColor(0, 0, 128));
    palette.setColor(QPalette::Text, QColor(255, 255, 0));
    palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
    palette.setColor(QPalette::HighlightedText, QColor(255, 0, 255));
    view->setPalette(palette);
    auto count = [&](QColor colour) {
        const QImage image = view->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == colour ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(QColor(0, 0, 128)), 1000);
    EXPECT_GT(count(QColor(255, 255, 0)), 10);
    EXPECT_EQ(count(QColor(0, 200, 0)), 0);
    view->SetSelection(0, 4);
    EXPECT_GT(count(QColor(0, 200, 0)), 20);
    EXPECT_GT(count(QColor(255, 0, 255)), 3);
    view->clearFocus();
    EXPECT_EQ(count(QColor(0, 200, 0)), 0);
}

// An empty text is one empty row with the caret in it; a text ending in a break has an empty last row,
// and a last line without one ends where its bytes do.
TEST(MemoView, ShowsTheEdgesOfTheText)
{
    const auto view = Show("");
    EXPECT_EQ(view->Rows().RowCount(0), 1U);
    EXPECT_TRUE(InView(*view, 0));
    QTest::keyClicks(view.get(), "a");
    EXPECT_EQ(view->Model().Text(), "a");

    view->Model().SetText("ab\r\n");
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->Caret(), 4U);
    ASSERT_TRUE(InView(*view, 4));
    EXPECT_GT(view->CaretRect(4).top(), view->CaretRect(0).top());
    EXPECT_EQ(view->CaretRect(4).left(), view->CaretRect(0).left());

    view->Model().SetText("ab\r\ncd");
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->Caret(), 6U);
    EXPECT_GT(view->CaretRect(6).left(), view->CaretRect(4).left());
}

// One line of megabytes: only the rows in view are wrapped, and they are the rows a layout of the line
// gives; its end is reached and edited like any other place.
TEST(MemoView, ShowsAHugeLineWrappingOnlyWhatItShows)
{
    const std::string line = Utf8(Prose(2'000'000, 9));
    const auto view = Show(line, "UTF-8", QSize(900, 200), false);
    view->viewport()->grab();
    const TLineRows& rows = view->Rows().RowsFor(0, 0);
    EXPECT_FALSE(rows.Complete);
    EXPECT_LT(rows.Starts.back(), 100'000U) << "wrapped far past the view";
    TTextModel head(view->Model().CodePage());
    head.SetText(line.substr(0, head.CodePage().LastCharStart(line.substr(0, 40'000))));
    const std::vector<std::size_t> whole = WholeLineRows(head, 0, view->Rows().Style());
    for (std::size_t row = 0; row < 20; ++row)
        EXPECT_EQ(view->Rows().RowBytes(0, row).first, whole[row]) << row;

    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->Caret(), line.size());
    EXPECT_TRUE(InView(*view, line.size()));
    view->viewport()->grab();
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "shown at its end";
    QTest::keyClicks(view.get(), "Z");
    EXPECT_EQ(view->Model().Size(), line.size() + 1);
    EXPECT_EQ(view->Model().At(line.size()), 'Z');
    EXPECT_TRUE(InView(*view, view->Caret()));
}

// While nothing else runs, a long line in view is wrapped on to its end, as a jump there would.
TEST(MemoView, WrapsALongLineOnWhileIdle)
{
    std::string text = Utf8(Prose(600'000, 4));
    const auto view = Show(text, "UTF-8", QSize(300, 200));
    EXPECT_TRUE(testsupport::WaitFor([&] { return view->Rows().RowsFor(0, 0).Complete; }, 20000));
    TTextModel same(view->Model().CodePage());
    same.SetText(text);
    TRowCache fresh(same);
    fresh.SetStyle(view->Rows().Style());
    view->SetWrapWhileIdle(false);
    EXPECT_EQ(view->Rows().RowsFor(0, 0).Starts, fresh.RowsFor(0, TRowCache::AllRows).Starts);
}

// An edit above the view, or in it, leaves the text that was on top on top, in both kinds of scrolling;
// a top line merged into the one above gives way to that line.
TEST(MemoView, EditsAboveTheViewKeepItsTopText)
{
    for (const int lines : {300, 40'000}) {
        SCOPED_TRACE(lines);
        const auto view = Show(ProseLines(lines, 60), "UTF-8", QSize(300, 200));
        TTextModel& model = view->Model();
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const std::size_t top = view->TopLine();
        ASSERT_GT(top, 10U);
        const std::string text = model.Text(model.LineStart(top), model.LineEnd(top));
        auto topText = [&] {
            return model.Text(model.LineStart(view->TopLine()), model.LineEnd(view->TopLine()));
        };
        model.Replace(0, 0, "new\r\nlines\r\n");
        EXPECT_EQ(view->TopLine(), top + 2);
        EXPECT_EQ(topText(), text);
        model.Replace(model.LineStart(3), model.LineStart(8), "");
        EXPECT_EQ(view->TopLine(), top - 3);
        EXPECT_EQ(topText(), text);
        model.Undo();
        EXPECT_EQ(view->TopLine(), top + 2);
        const std::size_t above = model.LineEnd(view->TopLine() - 1);
        model.Replace(above, above + 2, " ");
        EXPECT_EQ(view->TopLine(), top + 1);
        EXPECT_EQ(view->TopRow(), 0U);
    }
}

// The line above the view is wrapped on too: scrolling up into it then starts from its last row.
TEST(MemoView, WrapsTheLongLineAboveTheViewWhileIdle)
{
    std::string text = Utf8(Prose(600'000, 6));
    for (int line = 0; line < 50; ++line)
        text += "\r\nshort";
    const auto view = Show(text, "UTF-8", QSize(300, 200));
    const std::size_t second = view->Model().LineStart(1);
    view->verticalScrollBar()->setValue(static_cast<int>(second));
    view->SetCaret(second);
    ASSERT_EQ(view->TopLine(), 1U);
    EXPECT_TRUE(testsupport::WaitFor([&] { return view->Rows().RowsFor(0, 0).Complete; }, 20000));
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_EQ(view->TopLine(), 0U);
    EXPECT_EQ(view->TopRow(), view->Rows().RowCount(0) - 1);
}

// A narrower view wraps again and keeps the top line on top; its rows are those of the new width.
TEST(MemoView, ResizeRewrapsAndKeepsTheTopLine)
{
    const auto view = Show(ProseLines(60, 400), "UTF-8", QSize(320, 200));
    ASSERT_TRUE(view->ExactScrolling());
    std::size_t rowsBefore = 0;
    for (std::size_t line = 0; line < 20; ++line)
        rowsBefore += view->Rows().RowCount(line);
    view->verticalScrollBar()->setValue(static_cast<int>(rowsBefore));
    ASSERT_EQ(view->TopLine(), 20U);
    ASSERT_EQ(view->TopRow(), 0U);
    const std::size_t wide = view->Rows().RowCount(20);
    view->resize(170, 200);
    EXPECT_EQ(view->TopLine(), 20U);
    EXPECT_EQ(view->TopRow(), 0U);
    EXPECT_GT(view->Rows().RowCount(20), wide);
    EXPECT_EQ(view->Rows().RowsFor(20, TRowCache::AllRows).Starts,
              WholeLineRows(view->Model(), 20, view->Rows().Style()));
}

// Without word wrap a line is one row, and the view scrolls sideways after the caret as it moves and as
// the user types past the right edge, the scroll bar and the wheel (sideways, or with Shift) with it.
TEST(MemoView, WithoutWordWrapALineIsARowScrolledSidewaysAfterTheCaret)
{
    const std::string text = "short\r\n" + Utf8(Prose(3000, 5)) + "\r\nend";
    const auto view = Show(text, "UTF-8", QSize(240, 160));
    view->SetWordWrap(false);
    const TTextModel& model = view->Model();
    for (std::size_t line = 0; line < 3; ++line)
        EXPECT_EQ(view->Rows().RowCount(line), 1U) << "line " << line;
    EXPECT_EQ(view->LeftOffset(), 0);
    QScrollBar* bar = view->horizontalScrollBar();

    view->SetCaret(model.LineStart(1));
    QTest::keyClick(view.get(), Qt::Key_End);
    EXPECT_EQ(view->Caret(), model.LineEnd(1));
    EXPECT_GT(view->LeftOffset(), 5000);
    EXPECT_TRUE(InView(*view, view->Caret()));
    EXPECT_EQ(bar->value(), view->LeftOffset());
    const int atEnd = view->LeftOffset();
    QTest::keyClicks(view.get(), "WWWW");
    EXPECT_GT(view->LeftOffset(), atEnd) << "typing past the right edge";
    EXPECT_TRUE(InView(*view, view->Caret()));
    EXPECT_EQ(bar->maximum(), view->LeftOffset()) << "the row's end is the text's right edge";
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(view->Caret(), model.LineStart(1));
    EXPECT_EQ(view->LeftOffset(), 0);
    QTest::keyClick(view.get(), Qt::Key_End);
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->Caret(), model.Size());
    EXPECT_TRUE(InView(*view, view->Caret())) << "back to the short line's end";

    bar->setValue(bar->maximum() / 2);
    EXPECT_EQ(view->LeftOffset(), bar->maximum() / 2);
    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        const int before = view->LeftOffset();
        QWheelEvent event(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), angle,
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
        return view->LeftOffset() - before;
    };
    const std::size_t top = view->TopLine();
    EXPECT_GT(wheel(QPoint(-120, 0), Qt::NoModifier), 0);
    EXPECT_LT(wheel(QPoint(120, 0), Qt::NoModifier), 0);
    EXPECT_GT(wheel(QPoint(0, -120), Qt::ShiftModifier), 0);
    EXPECT_EQ(view->TopLine(), top) << "Shift turns the wheel sideways";

    view->SetWordWrap(true);
    EXPECT_EQ(view->LeftOffset(), 0);
    EXPECT_GT(view->Rows().RowCount(1), 10U);
    EXPECT_EQ(wheel(QPoint(-120, 0), Qt::NoModifier), 0) << "a wrapped text never scrolls sideways";
}

// Scrolled sideways, a click, a double click and a drag find the byte under the mouse, and the caret, the
// text, a NUL's mark and the selection are drawn where they stand less the offset.
TEST(MemoView, ClicksAndPaintingFollowTheSidewaysScroll)
{
    const std::string text = "a" + std::string(600, ' ') + "WWWW\0 z"s;
    const auto view = Show(text, "UTF-8", QSize(240, 80));
    view->SetWordWrap(false);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
    view->setPalette(palette);
    const std::size_t word = 601;
    const std::size_t nul = 605;
    // Where they stand unscrolled, beyond the right edge.
    const QRect wordAt = view->CaretRect(word);
    const QRect wordEnd = view->CaretRect(word + 4);
    const QRect nulAt = view->CaretRect(nul);
    ASSERT_GT(wordAt.left(), view->viewport()->width());
    QTest::keyClick(view.get(), Qt::Key_End);
    const int left = view->LeftOffset();
    ASSERT_GT(left, 0);
    EXPECT_EQ(view->CaretRect(word).left(), wordAt.left() - left);
    EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorRectangle).toRect(),
              view->CaretRect(view->Caret()).translated(view->viewport()->pos()));
    const auto at = [&](const QRect& unscrolled, int dx = 1) {
        return QPoint(unscrolled.left() - left + dx, unscrolled.center().y());
    };
    QWidget* area = view->viewport();
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at(wordAt));
    EXPECT_EQ(view->Caret(), word);
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, at(nulAt));
    QTest::mouseMove(area, at(wordAt));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, at(wordAt));
    EXPECT_EQ(view->Anchor(), nul);
    EXPECT_EQ(view->Caret(), word);
    EXPECT_EQ(view->LeftOffset(), left) << "the drag stayed in view";
    QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, at(wordAt, 3));
    EXPECT_EQ(view->SelectionStart(), word);
    EXPECT_EQ(view->SelectionEnd(), word + 4);

    const QImage image = view->viewport()->grab().toImage();
    const auto count = [&](QRect rect, const std::function<bool(QColor)>& is) {
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += is(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    const QRect words(at(wordAt, 0).x(), wordAt.top(), wordEnd.left() - wordAt.left(), wordAt.height());
    EXPECT_GT(count(words, [](QColor c) { return c == QColor(0, 200, 0); }), 20) << "the selection";
    const QRect column(at(nulAt).x(), nulAt.top() + 2, 1, nulAt.height() - 4);
    EXPECT_EQ(count(column, [](QColor c) { return qGray(c.rgb()) < 128; }), column.height())
        << "the NUL's mark";
    view->SetSelection(0, 0);
    view->SetCaret(text.size());
    const QImage plain = view->viewport()->grab().toImage();
    int dark = 0;
    for (int y = words.top(); y <= words.bottom(); ++y)
        for (int x = words.left(); x <= words.right(); ++x)
            dark += qGray(plain.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(dark, 20) << "the text";
}

// A small text: the scroll bar counts rows, to the last page exactly; the keys, the wheel and the bar move
// the view by rows, and the caret is kept in view.
TEST(MemoView, ScrollsBySmallTextsRows)
{
    std::string text;
    for (int line = 0; line < 100; ++line)
        text += "line " + std::to_string(line) + "\r\n";
    const auto view = Show(text, "UTF-8", QSize(300, 200));
    ASSERT_TRUE(view->ExactScrolling());
    QScrollBar* bar = view->verticalScrollBar();
    const int page = view->RowsInView();
    EXPECT_EQ(bar->maximum(), 101 - page);
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view->TopLine(), static_cast<std::size_t>(101 - page));
    EXPECT_TRUE(InView(*view, view->Caret()));
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    for (int i = 0; i < page + 3; ++i)
        QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->Model().LineOf(view->Caret()), static_cast<std::size_t>(page + 3));
    EXPECT_TRUE(InView(*view, view->Caret()));
    EXPECT_EQ(view->TopLine(), 4U);
    EXPECT_EQ(bar->value(), 4);

    QTest::keyClick(view.get(), Qt::Key_PageDown);
    EXPECT_EQ(view->TopLine(), static_cast<std::size_t>(4 + page - 1));
    EXPECT_EQ(view->Model().LineOf(view->Caret()), static_cast<std::size_t>(page + 3 + page - 1));
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    EXPECT_EQ(view->TopLine(), 4U);
    EXPECT_TRUE(InView(*view, view->Caret()));

    QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(view->TopLine(), 4U + static_cast<std::size_t>(QApplication::wheelScrollLines()));
    bar->setValue(50);
    EXPECT_EQ(view->TopLine(), 50U);
}

// A big text opens without wrapping it all: the scroll bar goes by bytes, its middle is the text's middle
// and its end the last page.
TEST(MemoView, ScrollsABigTextByAnEstimate)
{
    const std::string text = ProseLines(40'000, 60);
    const auto view = Show(text, "UTF-8", QSize(300, 200));
    view->viewport()->grab();
    ASSERT_FALSE(view->ExactScrolling());
    EXPECT_LT(view->Rows().KeptLines(), 100U);
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const auto middle = static_cast<double>(view->TopLine()) / static_cast<double>(view->Model().LineCount());
    EXPECT_NEAR(middle, 0.5, 0.02);
    EXPECT_LT(view->Rows().KeptLines(), 200U);
    bar->setValue(bar->maximum());
    view->viewport()->grab();
    EXPECT_TRUE(InView(*view, view->Model().Size())) << "the last page shows the end";
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(InView(*view, view->Model().Size()));
}

} // namespace
