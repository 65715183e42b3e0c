// Circles: the pixels of the outline for the radii whose stepping is worked out by hand, and
// the filled circle as the rows between the outline's ends.
#include <algorithm>
#include <map>
#include <set>

#include "vornal/ega/circles.h"
#include "vornal/ega/primitives.h"
#include "screen_fixture.h"

namespace {

// Draws circles through the library and compares every lit pixel with an expected set, taken
// relative to the centre. Outlines are checked against hand-stepped points expanded by symmetry. A
// filled circle is checked against the row spans of an outline drawn just before it, so that check
// means little unless the outline checks pass. The screen is cleared between cases because the lit
// pixels are collected from the whole of it.
class Circles : public screen_test {};

using point_set = std::set<std::pair<int, int>>;

// The lit pixels, relative to the centre.
point_set lit_around(int cx, int cy) {
    point_set around;
    for (auto [x, y] : lit_pixels()) around.emplace(x - cx, y - cy);
    return around;
}

// The eight mirror images of each (x, y).
point_set mirrored(std::initializer_list<std::pair<int, int>> steps) {
    // Being a set, this drops images that coincide: (0, 3) and (2, 2) give 4 points each and (1,
    // 3) gives 8, which makes the 16 expected for radius 3.
    point_set all;
    for (auto [x, y] : steps)
        for (auto [a, b] : {std::pair{x, y}, std::pair{y, x}})
            for (int sa : {1, -1})
                for (int sb : {1, -1}) all.emplace(sa * a, sb * b);
    return all;
}

} // namespace

TEST_F(Circles, outline_pixels_for_each_radius) {
    struct {
        int r;
        std::size_t count;
        point_set expected;
    } cases[] = {
        {0, 1, {{0, 0}}},
        {1, 4, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}},
        {3, 16, mirrored({{0, 3}, {1, 3}, {2, 2}})},
        {5, 28, mirrored({{0, 5}, {1, 5}, {2, 5}, {3, 4}})},
        {10, 56, mirrored({{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 9}, {5, 9}, {6, 8}, {7, 7}})},
        {-1, 0, {}},
        {-20, 0, {}},
    };
    for (const auto& t : cases) {
        clear_screen(0);
        draw_circle(300, 170, int16_t(t.r), 13);
        point_set got = lit_around(300, 170);
        EXPECT_EQ(got.size(), t.count) << "r = " << t.r;
        EXPECT_EQ(got, t.expected) << "r = " << t.r;
        for (auto [x, y] : got) EXPECT_EQ(ega_pixel(300 + x, 170 + y), 13);
    }
}

TEST_F(Circles, radius_5_has_runs_of_five_on_each_side) {
    draw_circle(100, 100, 5, 2);
    for (int i = -2; i <= 2; ++i) {
        EXPECT_EQ(ega_pixel(100 + i, 95), 2);
        EXPECT_EQ(ega_pixel(100 + i, 105), 2);
        EXPECT_EQ(ega_pixel(95, 100 + i), 2);
        EXPECT_EQ(ega_pixel(105, 100 + i), 2);
    }
    EXPECT_EQ(ega_pixel(100, 100), 0); // the centre stays clear
}

TEST_F(Circles, filled_circle_is_every_row_between_the_outline_ends) {
    for (int r : {0, 1, 3, 5, 10, 37}) {
        clear_screen(0);
        draw_circle(320, 175, int16_t(r), 1);
        std::map<int, std::pair<int, int>> ends; // y -> leftmost, rightmost outline x
        for (auto [x, y] : lit_around(320, 175)) {
            // The first outline point met in a row serves as both ends; later points of that row
            // only widen the span.
            auto [it, added] = ends.try_emplace(y, x, x);
            it->second.first = std::min(it->second.first, x);
            it->second.second = std::max(it->second.second, x);
        }
        point_set expected;
        for (auto [y, span] : ends)
            for (int x = span.first; x <= span.second; ++x) expected.emplace(x, y);

        clear_screen(0);
        fill_circle(320, 175, int16_t(r), 6);
        EXPECT_EQ(lit_around(320, 175), expected) << "r = " << r;
    }
    clear_screen(0);
    fill_circle(320, 175, -3, 6);
    EXPECT_TRUE(lit_pixels().empty());
}

TEST_F(Circles, parts_beyond_the_screen_are_skipped) {
    // This outline reaches from -3 to 7 on both axes, and the filled one below spans x 633..641
    // and y 343..351. A pixel that wrapped round an edge would light up outside the two corner
    // areas.
    draw_circle(2, 2, 5, 7);
    fill_circle(637, 347, 4, 7);
    for (auto [x, y] : lit_pixels()) {
        bool near_top_left = x <= 7 && y <= 7;
        bool near_bottom_right = x >= 633 && y >= 343;
        EXPECT_TRUE(near_top_left || near_bottom_right) << x << "," << y;
    }
    EXPECT_EQ(ega_pixel(7, 2), 7);
    EXPECT_EQ(ega_pixel(639, 349), 7);
}
