#pragma once
// What the tests of the edit area's own view share: prose from a fixed seed, the rows of a line laid out
// whole for comparison, and a view shown, active and focused on the offscreen platform.

#include "platform/Backend_p.h"
#include "platform/qt/MemoRows_p.h"
#include "platform/qt/MemoView_p.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QFontDatabase>
#include <QTest>
#include <QTextLayout>

namespace memoview {

// Makes the application as the controls do, for tests that lay out text without a control.
inline void UseApplication()
{
    backend::ScreenPixelsPerInch();
}

// Prose of words of 1 to 12 letters, Russian and Latin, a comma now and then, from a fixed seed.
inline QString Prose(qsizetype chars, unsigned seed = 7)
{
    std::mt19937 random(seed);
    const QString letters = QStringLiteral("абвгдежзийклмнопрстуфхцчшщыьэюяabcdefghW");
    QString text;
    while (text.size() < chars) {
        const auto length = 1 + random() % 12;
        for (unsigned i = 0; i < length; ++i)
            text += letters[static_cast<qsizetype>(random() % static_cast<unsigned>(letters.size()))];
        text += random() % 9 == 0 ? QStringLiteral(", ") : QStringLiteral(" ");
    }
    text.truncate(chars);
    return text;
}

inline TRowStyle Style(qreal width)
{
    UseApplication();
    TRowStyle style;
    style.Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    style.Width = width;
    style.Option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return style;
}

// The row starts of a line laid out whole, in one QTextLayout.
inline std::vector<std::size_t> WholeLineRows(const TTextModel& model, std::size_t line,
                                              const TRowStyle& style)
{
    const TShownSpan span(model, model.LineStart(line), model.LineEnd(line));
    QTextLayout layout(span.Text(), style.Font);
    layout.setTextOption(style.Option);
    layout.beginLayout();
    std::vector<std::size_t> starts;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(style.Width);
        starts.push_back(span.ByteAt(row.textStart()) - model.LineStart(line));
    }
    layout.endLayout();
    return starts;
}

// A view of the text, shown, active and focused.
inline std::unique_ptr<TMemoView> Show(std::string_view text, const char* charset = "UTF-8",
                                       QSize size = QSize(240, 160), bool wrapWhileIdle = true)
{
    UseApplication();
    auto view = std::make_unique<TMemoView>(TCodePage::FromName(charset));
    view->SetWrapWhileIdle(wrapWhileIdle);
    view->resize(size);
    view->Model().SetText(text);
    view->show();
    QApplication::setActiveWindow(view.get());
    view->setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    return view;
}

} // namespace memoview
