// The main window as built from its stored layout: bindings, place and size, font, focus and the
// dialog keys, auto-scroll, and the edit area.
#include "mainwindow/Unit1.h"
#include "platform/Backend_p.h"
#include "platform/LayoutReader.h"
#include "platform/qt/Forms_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/MemoDriver.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>

#include <QApplication>
#include <QFontInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

// The fixture builds a new form before each test. Tests then drive it with Qt key, mouse and
// resize events, and compare the values the form's own classes report with the state of the Qt
// widgets beneath them. Tests that depend on focus or visible scroll bars call ShowAndActivate
// first, while the font and resolution tests read the form unshown. Unit1_form is the stored
// layout text, which the binding test parses a second time to check it against the published
// tables.
extern const std::string_view Unit1_form;

namespace {

class MainWindow : public testing::Test {
protected:
    // Assigning OnClick after construction replaces the handlers the layout bound, so a click here
    // just records the button's name and runs no command of the form.
    void SetUp() override
    {
        Form = std::make_unique<TForm1>(nullptr);
        for (TButton* b : {Form->Button1, Form->Button2, Form->Button3})
            b->OnClick = [this](TObject* sender) { Clicks.push_back(static_cast<TButton*>(sender)->Name()); };
    }

    // Key sends to the application's focus widget, so a test has to get through this wait before
    // it presses keys.
    void ShowAndActivate()
    {
        Form->Show();
        QWidget* w = Window();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    QWidget* Window() const { return WidgetOf(Form.get()); }
    QWidget* Focus() const { return QApplication::focusWidget(); }
    QAbstractScrollArea* Edit() const { return Memo().Widget(); }
    testsupport::TMemoDriver Memo() const { return testsupport::TMemoDriver(Form->Memo1); }
    TFormWidget* FormWidget() const { return static_cast<TFormWidget*>(Window()); }
    // The target is looked up at each call, so in a row of key presses each one goes to the widget
    // the previous one moved the focus to.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(Focus(), key, mods);
    }

    std::unique_ptr<TForm1> Form;
    // Names in the order of the clicks, repeats included, so a command that runs twice shows up as
    // two entries.
    std::vector<std::string> Clicks;
};

TEST_F(MainWindow, EveryPublishedNameIsBoundAndEveryBindingUsed)
{
    for (const auto& field : TForm1::Published().Fields)
        EXPECT_NE(Form->FindComponent(field.Name), nullptr) << field.Name;
    // The loop finds a component for each published field; equal counts then rule out a component
    // in the layout that has no field.
    EXPECT_EQ(Form->ComponentCount(), TForm1::Published().Fields.size());

    // Each handler is named by exactly the events of the layout, and each event names one.
    std::multiset<std::string> used;
    // Multisets make the match one to one: if two events named the same handler, used would hold
    // it twice and published once, and the comparison would fail.
    const TLayoutObject root = ReadLayout(Unit1_form);
    for (const auto& child : root.Children)
        for (const auto& p : child.Properties)
            if (p.Name.starts_with("On"))
                used.insert(p.Value.Text);
    std::multiset<std::string> published;
    for (const auto& h : TForm1::Published().Handlers)
        published.insert(std::string(h.Name));
    EXPECT_EQ(used, published);
    // The fixture's form has its OnClick handlers overwritten in SetUp, so it takes an untouched
    // form to show that loading the layout binds them.
    TForm1 fresh(nullptr);
    for (TButton* b : {fresh.Button1, fresh.Button2, fresh.Button3})
        EXPECT_TRUE(b->OnClick) << b->Name();
}

TEST_F(MainWindow, ControlsStandWhereTheLayoutPutsThem)
{
    struct Row {
        TControl* Control;
        TBounds Bounds;
        int TabOrder;
        // Null for the edit area, which is no QPushButton; the null keeps it out of the cast
        // below.
        const char* Caption;
    };
    const Row rows[] = {
        {Form->Button1, {216, 16, 97, 25}, 0, "Открыть"},
        {Form->Button2, {216, 56, 97, 25}, 1, "Сохранить"},
        {Form->Button3, {216, 96, 97, 25}, 2, "Сохранить как"},
        {Form->Memo1, {16, 16, 185, 129}, 3, nullptr},
    };
    ShowAndActivate();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Control->Name());
        EXPECT_EQ(r.Control->BoundsRect(), r.Bounds);
        EXPECT_EQ(WidgetOf(r.Control)->geometry(),
                  QRect(r.Bounds.Left, r.Bounds.Top, r.Bounds.Width, r.Bounds.Height));
        EXPECT_EQ(r.Control->TabOrder(), r.TabOrder);
        if (r.Caption != nullptr) {
            EXPECT_EQ(static_cast<QPushButton*>(WidgetOf(r.Control))->text(), QString::fromUtf8(r.Caption));
        }
    }
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("ФАЙЛЫ"));
    EXPECT_EQ(Window()->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)}) << "the program's icon";
    EXPECT_EQ(FormWidget()->viewport()->palette().color(QPalette::Button), ToQColor(clBtnFace));
    EXPECT_EQ(Form->BoundsRect(), (TBounds{189, 123, 345, 208}));
    // The client is exactly the extent of the controls: the buttons end at 216 + 97 = 313 and the
    // edit area at 16 + 129 = 145. The 345 by 208 above is the whole window with its frame.
    EXPECT_EQ(FormWidget()->Client()->size(), QSize(313, 145));
    EXPECT_EQ(Memo().Text(), QString());
}

TEST_F(MainWindow, FontIsTahomaAtElevenPixelsAndNothingIsScaled)
{
    EXPECT_EQ(Form->Font().Name, "Tahoma");
    // A negative height counts the character height without the internal leading, so -11 becomes a
    // pixel size of 11, while a text line is 13 high.
    EXPECT_EQ(Form->Font().Height, -11);
    EXPECT_EQ(Window()->font().pixelSize(), 11);
    EXPECT_EQ(Edit()->font().pixelSize(), 11);
    // QFont repeats the family that was asked for; QFontInfo names the one in use. With a
    // substitute font the text height of 13 need not hold.
    if (QFontInfo(Window()->font()).family() != QStringLiteral("Tahoma"))
        GTEST_SKIP() << "Tahoma is not installed (Debian's fonts-wine)";
    EXPECT_EQ(Form->TextHeight(), 13);
    EXPECT_EQ(Form->Memo1->BoundsRect(), (TBounds{16, 16, 185, 129}));
}

// The suite runs once at the screen's 96 dpi and once more on a 120 dpi screen: the font follows the
// resolution, and the controls the text height measured in that font.
TEST_F(MainWindow, LayoutIsFittedToTheScreenResolution)
{
    struct Row {
        int Ppi, FontHeight, TextHeight;
        TBounds Button1, Button3, Memo1;
    };
    const Row rows[] = {
        {96, -11, 13, {216, 16, 97, 25}, {216, 96, 97, 25}, {16, 16, 185, 129}},
        {120, -14, 17, {282, 21, 127, 33}, {282, 126, 127, 32}, {21, 21, 242, 169}},
    };
    if (QFontInfo(Window()->font()).family() != QStringLiteral("Tahoma"))
        GTEST_SKIP() << "Tahoma is not installed (Debian's fonts-wine)";
    const int ppi = backend::ScreenPixelsPerInch();
    // When the variable is set, a screen at another resolution fails the test instead of quietly
    // matching another row or being skipped.
    if (const char* expected = std::getenv("FAYLY_EXPECT_PPI")) {
        ASSERT_EQ(ppi, std::atoi(expected));
    }
    for (const Row& r : rows) {
        if (r.Ppi != ppi)
            continue;
        EXPECT_EQ(Form->Font().Height, r.FontHeight);
        EXPECT_EQ(backend::MeasureTextHeight(Form->Font()), r.TextHeight);
        EXPECT_EQ(Form->Button1->BoundsRect(), r.Button1);
        EXPECT_EQ(Form->Button3->BoundsRect(), r.Button3);
        EXPECT_EQ(Form->Memo1->BoundsRect(), r.Memo1);
        EXPECT_EQ(Form->BoundsRect(), (TBounds{189, 123, 345, 208})) << "the window itself is not scaled";
        return;
    }
    GTEST_SKIP() << "no expectations for " << ppi << " dpi";
}

TEST_F(MainWindow, FocusStartsOnButton1AndTabCyclesInTabOrder)
{
    ShowAndActivate();
    ASSERT_EQ(Focus(), WidgetOf(Form->Button1));
    // The list starts after Button1, which already has the focus, and ends on it, so the wrap from
    // the last control is covered and the backward pass starts from a known place.
    const std::vector<TControl*> forward{Form->Button2, Form->Button3, Form->Memo1, Form->Button1};
    for (TControl* expected : forward) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(Focus(), WidgetOf(expected)) << "Tab to " << expected->Name();
    }
    const std::vector<TControl*> backward{Form->Memo1, Form->Button3, Form->Button2, Form->Button1};
    for (TControl* expected : backward) {
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(Focus(), WidgetOf(expected)) << "Shift+Tab to " << expected->Name();
    }
}

TEST_F(MainWindow, ArrowKeysOnButtonsMoveTheFocusAndWrap)
{
    struct Row {
        TControl* From;
        Qt::Key Key;
        TControl* To;
    };
    ShowAndActivate();
    const Row rows[] = {
        {Form->Button1, Qt::Key_Right, Form->Button2}, {Form->Button1, Qt::Key_Down, Form->Button2},
        {Form->Button2, Qt::Key_Left, Form->Button1},  {Form->Button2, Qt::Key_Up, Form->Button1},
        {Form->Button3, Qt::Key_Down, Form->Memo1},    {Form->Button1, Qt::Key_Up, Form->Memo1},
    };
    for (const Row& r : rows) {
        // Setting the focus anew makes each row independent of where the previous key left it.
        r.From->SetFocus();
        Key(r.Key);
        EXPECT_EQ(Focus(), WidgetOf(r.To)) << r.From->Name() << " + key " << r.Key;
    }
    // Inside the edit area the arrows move the caret, not the focus.
    Form->Memo1->SetTextBuf("ab");
    Form->Memo1->SetFocus();
    // With the caret at 0 the Right key has room to move, so a caret at 1 proves that the edit
    // area took the key.
    Memo().SetCaret(0);
    Key(Qt::Key_Right);
    EXPECT_EQ(Focus(), Edit());
    EXPECT_EQ(Memo().Caret(), 1U);
}

TEST_F(MainWindow, FocusedButtonIsDefaultAndEnterClicksIt)
{
    ShowAndActivate();
    auto* b2 = static_cast<QPushButton*>(WidgetOf(Form->Button2));
    Form->Button2->SetFocus();
    EXPECT_TRUE(b2->isDefault());
    EXPECT_FALSE(static_cast<QPushButton*>(WidgetOf(Form->Button1))->isDefault());

    Key(Qt::Key_Return);
    // Qt reports the keypad's Enter as a key of its own with KeypadModifier set, so that modifier
    // must not count among those refused below.
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Clicks, (std::vector<std::string>{"Button2", "Button2"}));
    for (auto mods : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        Key(Qt::Key_Return, mods);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Clicks.size(), 2U) << "Enter with a modifier or Escape ran a command";
    Key(Qt::Key_Space);
    EXPECT_EQ(Clicks.size(), 3U);

    // In the edit area no button is default and Enter is a line break.
    Form->Memo1->SetFocus();
    for (TButton* b : {Form->Button1, Form->Button2, Form->Button3})
        EXPECT_FALSE(static_cast<QPushButton*>(WidgetOf(b))->isDefault()) << b->Name();
    QTest::keyClicks(Edit(), "a");
    Key(Qt::Key_Return);
    Key(Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(Edit(), "b");
    Key(Qt::Key_Escape);
    // Return and Shift+Return each add one CR LF and Escape adds nothing, hence two breaks between
    // the letters.
    EXPECT_EQ(Form->Memo1->GetText(), "a\r\n\r\nb");
    EXPECT_EQ(Clicks.size(), 3U);
}

TEST_F(MainWindow, FocusIntoTheEditAreaSelectsNothing)
{
    ShowAndActivate();
    Form->Memo1->SetTextBuf("some text\r\nmore");
    Form->Button3->SetFocus();
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focus(), Edit());
    EXPECT_FALSE(Memo().HasSelection());
    // Moves the focus out again, so that the click below is what brings it back.
    Form->Button1->SetFocus();
    QTest::mouseClick(Edit()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 5));
    ASSERT_EQ(Focus(), Edit());
    EXPECT_FALSE(Memo().HasSelection());
}

TEST_F(MainWindow, AutoScrollShowsScrollBarsOnlyBelowTheControlsExtent)
{
    ShowAndActivate();
    TFormWidget* w = FormWidget();
    QScrollBar* h = w->horizontalScrollBar();
    QScrollBar* v = w->verticalScrollBar();

    w->resize(700, 500);
    // The scroll bars and geometry are read only after the pending resize and layout events have
    // run.
    QApplication::processEvents();
    EXPECT_FALSE(h->isVisible());
    EXPECT_FALSE(v->isVisible());
    EXPECT_EQ(WidgetOf(Form->Memo1)->geometry(), QRect(16, 16, 185, 129));
    EXPECT_EQ(WidgetOf(Form->Button3)->geometry(), QRect(216, 96, 97, 25));

    w->resize(313, 145);
    QApplication::processEvents();
    EXPECT_FALSE(h->isVisible()) << "exactly the extent needs no scroll bar";
    EXPECT_FALSE(v->isVisible());

    w->resize(200, 100);
    QApplication::processEvents();
    ASSERT_TRUE(h->isVisible());
    ASSERT_TRUE(v->isVisible());
    // The visible bars take their share of the 200 by 100 window, so the expected ranges come from
    // the viewport's real size.
    const QSize client = w->viewport()->size();
    EXPECT_EQ(h->maximum(), 313 - client.width());
    EXPECT_EQ(v->maximum(), 145 - client.height());
    EXPECT_EQ(h->singleStep(), 8);
    EXPECT_EQ(v->singleStep(), 8);
    EXPECT_EQ(h->pageStep(), client.width() * 9 / 10);
    EXPECT_EQ(v->pageStep(), client.height() * 9 / 10);

    // An arrow of the bar moves 8 pixels, a click in the bar nine tenths of the client.
    v->setValue(0);
    v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(v->value(), 8);
    EXPECT_EQ(FormWidget()->Client()->y(), -8);
    h->setValue(0);
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The range can be shorter than a page: a client 180 wide has a page of 162 but a maximum of
    // 313 - 180 = 133, where the bar stops.
    EXPECT_EQ(h->value(), std::min(h->maximum(), client.width() * 9 / 10));
}

TEST_F(MainWindow, TabbingToAControlOutOfSightScrollsItIntoView)
{
    ShowAndActivate();
    TFormWidget* w = FormWidget();
    w->resize(150, 60);
    QApplication::processEvents();
    Form->Memo1->SetFocus();
    // Focusing the edit area may itself scroll the form; going back to the origin leaves the Tab
    // key as the sole cause of what follows.
    w->horizontalScrollBar()->setValue(0);
    w->verticalScrollBar()->setValue(0);
    Key(Qt::Key_Tab); // to Button1, which stands at x 216, outside the 150 pixel wide client
    ASSERT_EQ(Focus(), WidgetOf(Form->Button1));
    // Mapping to the viewport gives the button's place after scrolling, unlike its geometry, which
    // is relative to the scrolled client.
    const QRect inClient(WidgetOf(Form->Button1)->mapTo(w->viewport(), QPoint(0, 0)), QSize(97, 25));
    EXPECT_TRUE(w->viewport()->rect().contains(inClient))
        << "button at " << inClient.x() << "," << inClient.y();
}

TEST_F(MainWindow, EditAreaWrapsAndKeepsItsScrollBarAndHidesTheUnfocusedSelection)
{
    ShowAndActivate();
    EXPECT_EQ(Edit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Edit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(Edit()->verticalScrollBar()->isVisible());

    // The 400 letters without a space are far wider than the 185 pixel edit area, so they must
    // break inside the word and not just at the space.
    Form->Memo1->SetTextBuf(std::string(400, 'x') + " " + std::string(30, 'y'));
    QApplication::processEvents();
    EXPECT_GT(Memo().RowsOfLine(0), 2);
    EXPECT_EQ(Memo().LineCount(), 1) << "wrap points are not line breaks";
    EXPECT_EQ(Form->Memo1->GetText().find('\n'), std::string::npos);

    const QPalette p = Edit()->palette();
    // A selection painted in the background colour cannot be seen, which is how it is hidden
    // without focus. The next check makes sure the focused colour does differ, so the selection
    // still shows then.
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Active, QPalette::Base));
    EXPECT_NE(p.color(QPalette::Active, QPalette::Highlight), p.color(QPalette::Active, QPalette::Base));
}

} // namespace
