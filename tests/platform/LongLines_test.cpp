// Where a long line is cut for display: after a space near the cut size where there is one, else at the
// cut size; never inside a surrogate pair or between a character and its combining marks; each line on
// its own, whatever its break.
#include "platform/qt/LongLines_p.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

QString Xs(qsizetype n)
{
    return QString(n, QLatin1Char('x'));
}

TEST(LongLines, CutPointsKeepCharactersWholeAndPreferASpace)
{
    const QString pair = QString::fromUcs4(U"\U0001F600");
    const struct {
        const char* Title;
        QString Text;
        std::vector<qsizetype> Cuts;
    } cases[] = {
        {"a line of the cut size", Xs(CutSize), {}},
        {"one unit over", Xs(CutSize + 1), {CutSize}},
        {"two cuts", Xs(2 * CutSize + 1), {CutSize, 2 * CutSize}},
        {"after the space before the cut", Xs(CutSize - 10) + u' ' + Xs(20), {CutSize - 9}},
        {"a space far back is not waited for", Xs(CutSize - 5000) + u' ' + Xs(6000), {CutSize}},
        {"not inside a surrogate pair", Xs(CutSize - 1) + pair + Xs(10), {CutSize - 1}},
        {"not before a combining mark", Xs(CutSize - 1) + u'e' + QChar(0x0301) + Xs(10), {CutSize - 1}},
        {"not before two marks",
         Xs(CutSize - 2) + u'e' + QChar(0x0301) + QChar(0x0323) + Xs(10),
         {CutSize - 2}},
        {"each line by itself after LF", QStringLiteral("abc\n") + Xs(CutSize + 1), {4 + CutSize}},
        {"each line by itself after CR LF", QStringLiteral("ab\r\n") + Xs(CutSize + 1), {4 + CutSize}},
        {"each line by itself after a paragraph break",
         QStringLiteral("ab") + QChar(0x2029) + Xs(CutSize + 1),
         {3 + CutSize}},
        {"a short line after a long one", Xs(CutSize + 1) + u'\n' + Xs(5), {CutSize}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        EXPECT_EQ(CutPoints(c.Text), c.Cuts);
    }
}

} // namespace
