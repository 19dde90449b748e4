// Fitting a layout made at one text height to another: places scaled, sizes from the scaled edges.
#include "platform/Controls.h"

#include <gtest/gtest.h>

namespace {

TEST(Scaling, MulDivRoundsHalvesAwayFromZero)
{
    struct Row {
        int N, M, D, Result;
    };
    // Halves lie on both sides of zero: -11 * 144 / 96 is -16.5 and must give -17. A negative
    // divisor rounds alike, and a zero divisor yields -1.
    const Row rows[] = {{5, 1, 2, 3},       {-5, 1, 2, -3},  {-11, 120, 96, -14}, {-11, 144, 96, -17},
                        {-11, 96, 96, -11}, {7, 3, -2, -11}, {1, 1, 0, -1}};
    for (const Row& r : rows)
        EXPECT_EQ(MulDiv(r.N, r.M, r.D), r.Result) << r.N << "*" << r.M << "/" << r.D;
}

TEST(Scaling, SizesComeFromTheScaledRightAndBottomEdges)
{
    struct Row {
        TBounds In;
        int M, D;
        TBounds Out;
    };
    // In the fourth row the bottom edge 41 goes to 31.54, so 32, and the top 16 to 12, leaving a
    // height of 20 where 25 * 10 / 13 alone rounds to 19. In the last row the edge 0.5 rounds up,
    // so the size stays 1.
    const Row rows[] = {
        {{216, 96, 97, 25}, 13, 13, {216, 96, 97, 25}},
        {{216, 96, 97, 25}, 17, 13, {282, 126, 127, 32}}, // 25 * 17 / 13 alone would give 33
        {{16, 16, 185, 129}, 17, 13, {21, 21, 242, 169}},
        {{216, 16, 97, 25}, 10, 13, {166, 12, 75, 20}},
        {{0, 0, 1, 1}, 1, 2, {0, 0, 1, 1}},
    };
    for (const Row& r : rows) {
        const TBounds out = ScaleBounds(r.In, r.M, r.D);
        EXPECT_EQ(out, r.Out) << r.In.Left << "," << r.In.Top << " " << r.M << "/" << r.D << " gave "
                              << out.Left << "," << out.Top << " " << out.Width << "x" << out.Height;
    }
}

} // namespace
