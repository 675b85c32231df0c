// The window's layout arithmetic on its own, for captions longer than today's (as another
// language or a wider font gives them): everything still fits and nothing overlaps.
#include <gtest/gtest.h>

#include <string>

#include "win32_layout.h"

namespace {

using nivlo::win32::Box;
using nivlo::win32::Place;

// Boxes that merely share an edge do not overlap, since every comparison is strict: 0 to 10 and 10
// to 20 are apart, 0 to 11 and 10 to 20 are not.
bool overlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A box may touch the outer box's edges and still counts as inside.
bool inside(const Box& inner, const Box& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

TEST(Win32Layout, LongerCaptionsStillFitWithoutOverlapping) {
    struct Case {
        const char* name;
        int char_width;
        int text_height;
        // Each caption's width, in characters of char_width.
        int caption_chars;
    };
    const Case cases[] = {
        {"the 12-pixel gothic, short captions", 6, 13, 4},
        {"the 12-pixel gothic, long captions", 6, 13, 40},
        {"twice the resolution, long captions", 12, 26, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nivlo::win32::LayoutMetrics metrics;
        metrics.char_width = c.char_width;
        metrics.text_height = c.text_height;
        metrics.check_mark = c.text_height;
        metrics.scroll_width = c.text_height + 4;
        metrics.combo_height = c.text_height + 9;
        metrics.status_height = c.text_height + 9;
        for (int& width : metrics.text_widths)
            width = c.caption_chars * c.char_width;
        // Zero makes the width check below pass for the list at any width; its room is tested by
        // the overlap and client checks instead.
        metrics.text_width(Place::file_list) = 0;
        const nivlo::win32::Size natural = nivlo::win32::natural_size(metrics);
        const nivlo::win32::Layout layout = nivlo::win32::lay_out(metrics, natural);
        // The layout covers only what lies above the status bar, so its height comes off the
        // natural size first.
        const Box client{0, 0, natural.width, natural.height - metrics.status_height};
        const Box& group = layout.box(Place::indent_group);
        auto in_group = [](Place p) {
            return p == Place::tab_item || p == Place::space_item || p == Place::space_edit;
        };
        for (std::size_t i = 0; i < nivlo::win32::kPlaceCount; ++i) {
            const Place p = static_cast<Place>(i);
            const Box& b = layout.box(p);
            SCOPED_TRACE("place " + std::to_string(i));
            EXPECT_TRUE(inside(b, client));
            EXPECT_GE(b.width(), metrics.text_width(p));
            EXPECT_GE(b.height(), metrics.text_height);
            if (in_group(p)) {
                // Below the group's caption.
                EXPECT_TRUE(inside(b, Box{group.left, group.top + c.text_height, group.right, group.bottom}));
            }
            // Starting at i + 1 visits each pair once, which is why the exemption below has to
            // name the group on either side.
            for (std::size_t j = i + 1; j < nivlo::win32::kPlaceCount; ++j) {
                const Place q = static_cast<Place>(j);
                if ((p == Place::indent_group && in_group(q)) || (q == Place::indent_group && in_group(p))) continue;
                EXPECT_FALSE(overlap(b, layout.box(q))) << "with place " << j;
            }
        }
        // A client area too small is laid out at the minimum size: everything in it, the list shorter.
        const nivlo::win32::Size least = nivlo::win32::minimum_size(metrics);
        // One pixel by one is below any minimum, so this layout must come out at the size in
        // least, not the one asked for.
        const nivlo::win32::Layout small = nivlo::win32::lay_out(metrics, {1, 1});
        // The file field's left edge gives the margin, and the start button must keep the same
        // distance from the right edge.
        const int margin = layout.box(Place::file_edit).left;
        EXPECT_EQ(small.box(Place::start_button).right, least.width - margin);
        // Taller than one line of text, so at least one row's worth of list survives the
        // shrinking.
        EXPECT_GT(small.box(Place::file_list).height(), c.text_height);
        EXPECT_LE(small.box(Place::start_button).bottom, least.height - metrics.status_height);
    }
}

} // namespace
