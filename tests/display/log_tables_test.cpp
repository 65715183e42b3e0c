// The log tables are constant data; here they are held against the rule that defines them,
// height = floor(256 * log2(v) / 15).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vornal/display/frame.h"

namespace {

// floor(256 * log2(v) / 15) in long double. The floor can be trusted because no value lies
// within 1e-9 of a whole height (the nearest is some 5e-6 away), which is checked too.
int rule_height(int v) {
    long double exact = 256.0L * std::log2(static_cast<long double>(v)) / 15.0L;
    int h = static_cast<int>(std::floor(exact));
    long double frac = exact - h;
    EXPECT_TRUE(frac > 1e-9L || v == 1) << "value " << v << " sits on a height boundary";
    return h;
}

TEST(LogTables, low_table_follows_the_rule) {
    EXPECT_EQ(log_table_low[0], 0);
    for (int v = 1; v < 1024; v++) ASSERT_EQ(log_table_low[v], rule_height(v)) << "value " << v;
}

TEST(LogTables, high_table_holds_the_lower_end_of_each_group) {
    for (int i = 0; i < 992; i++)
        ASSERT_EQ(log_table_high[i], rule_height(1024 + 32 * i)) << "entry " << i;
}

TEST(LogTables, examples_and_lookup_edges) {
    struct { int v; int h; } low[] = {{1, 0}, {2, 17}, {3, 27}, {4, 34}, {10, 56},
                                      {100, 113}, {1000, 170}, {1023, 170}};
    for (auto c : low) EXPECT_EQ(log_table_low[c.v], c.h) << c.v;
    struct { int i; int h; } high[] = {{0, 170}, {1, 171}, {2, 172}, {100, 205},
                                       {500, 239}, {990, 255}, {991, 255}};
    for (auto c : high) EXPECT_EQ(log_table_high[c.i], c.h) << c.i;

    struct { int16_t v; int16_t h; } lookup[] = {
        {0, 0}, {1, 0}, {-1, 0}, {-32768, 0}, {1023, 170}, {1024, 170}, {1055, 170},
        {1056, 171}, {32767, 255}, {300, 140}};
    for (auto c : lookup) EXPECT_EQ(log_lookup(c.v), c.h) << c.v;
}

TEST(LogTables, lookup_is_never_more_than_one_pixel_below_the_rule) {
    for (int v = 1; v <= 32767; v++) {
        int h = log_lookup(static_cast<int16_t>(v));
        int exact = static_cast<int>(std::floor(256.0 * std::log2(double(v)) / 15.0));
        ASSERT_LE(h, exact) << v;
        ASSERT_GE(h, exact - 1) << v;
    }
}

} // namespace
