// Where a long line is cut for display: after a space near the cut size where there is one, else at the
// cut size; never inside a surrogate pair or between a character and its combining marks; each line on
// its own, whatever its break. And the map between the document's positions and the text's offsets as
// edits move the cuts.
#include "platform/qt/LongLines_p.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

QString Xs(qsizetype n)
{
    return {n, QLatin1Char('x')};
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

// The cuts of "aaaabbbbcccc" at 4 and 8: the document holds "aaaa|bbbb|cccc", separators at 4 and 9.
TCutMap TwoCuts()
{
    TCutMap map;
    map.Set({4, 8});
    return map;
}

TEST(LongLines, TheCutMapTakesACutForNoCharacter)
{
    const TCutMap map = TwoCuts();
    const std::vector<int> text = {0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 8, 9, 10, 11, 12};
    for (int position = 0; position < static_cast<int>(text.size()); ++position)
        EXPECT_EQ(map.ToText(position), text[static_cast<std::size_t>(position)]) << "position " << position;
    const std::vector<int> document = {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14};
    for (int offset = 0; offset < static_cast<int>(document.size()); ++offset)
        EXPECT_EQ(map.ToDocument(offset), document[static_cast<std::size_t>(offset)]) << "offset " << offset;
    EXPECT_EQ(map.CutsIn(0, 15), 2);
    EXPECT_EQ(map.CutsIn(4, 5), 1);
    EXPECT_EQ(map.CutsIn(5, 9), 0);
    EXPECT_EQ(map.CutsIn(5, 10), 1);
}

TEST(LongLines, TheCutMapFollowsEdits)
{
    const struct {
        const char* Title;
        int Position, Removed, Added;
        std::vector<int> Found;
        std::pair<int, int> Counts; // cuts removed, cuts added
        std::vector<int> Separators;
    } cases[] = {
        {"an insertion before the cuts moves them", 2, 0, 3, {}, {0, 0}, {7, 12}},
        {"an insertion after them leaves them", 12, 0, 3, {}, {0, 0}, {4, 9}},
        {"a removal across a cut takes it", 3, 4, 0, {}, {1, 0}, {5}},
        {"an insertion that cuts a line adds its cut", 6, 0, 2, {7}, {0, 1}, {4, 7, 11}},
        {"the cut just before the edit is asked again", 5, 0, 1, {}, {0, 0}, {10}},
        {"and kept where it still is", 5, 0, 1, {4}, {0, 0}, {4, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        TCutMap map = TwoCuts();
        EXPECT_EQ(map.Update(c.Position, c.Removed, c.Added, c.Found), c.Counts);
        std::vector<int> separators;
        for (int position = 0; position < 20; ++position)
            if (map.CutsIn(position, position + 1) == 1)
                separators.push_back(position);
        EXPECT_EQ(separators, c.Separators);
    }
}

} // namespace
