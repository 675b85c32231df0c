// Where the main window's controls go, worked out from its font rather than kept as positions:
// the widths of their texts, the font's height and average character width, and a few sizes the
// system gives. Plain arithmetic, so that a test can lay the window out for any font and
// resolution and check that nothing overlaps and no caption is cut.
#pragma once

#include <array>
#include <cstddef>

namespace nivlo::win32 {

// The controls the layout places, top to bottom and left to right.
enum class Place : std::size_t {
    file_label,
    file_edit,
    browse,
    indent_group,
    tab_item,
    space_item,
    space_edit,
    backup_check,
    backup_edit,
    pattern_label,
    pattern_edit,
    subfolders_check,
    strict_check,
    keep_text_check,
    line_end_label,
    line_end_combo,
    attribute_breaks_check,
    blank_label,
    blank_edit,
    blank_after_label,
    file_list,
    clear_button,
    cancel_button,
    start_button,
    count
};
inline constexpr std::size_t kPlaceCount = static_cast<std::size_t>(Place::count);

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct Size {
    int width = 0;
    int height = 0;
};

// What the layout is worked out from, in pixels at the window's resolution.
struct LayoutMetrics {
    // The font's average character width (over the Latin letters) and its height: the two
    // units dialogs are measured in.
    int char_width = 6;
    int text_height = 13;
    // The box or circle of a check box or radio item, before its caption.
    int check_mark = 13;
    // A vertical scroll bar's width: the combo box's arrow and an up-down control are as wide.
    int scroll_width = 17;
    // The closed combo box and the status bar, as tall as the system makes them for the font.
    int combo_height = 22;
    int status_height = 22;
    // The width of the text each control shows: its caption, a combo box's widest item, the
    // widest number a spin field takes.
    std::array<int, kPlaceCount> text_widths{};

    int& text_width(Place place) { return text_widths[static_cast<std::size_t>(place)]; }
    int text_width(Place place) const { return text_widths[static_cast<std::size_t>(place)]; }
};

struct Layout {
    std::array<Box, kPlaceCount> boxes{};
    // The list's result column and the status bar's first two panels.
    int result_column = 0;
    int status_panel = 0;
    int detail_panel = 0;
    // Room around a panel's text: the gap before it, its sunken edges and the indent of its text.
    int panel_text_room = 0;

    const Box& box(Place place) const { return boxes[static_cast<std::size_t>(place)]; }
    Box& box(Place place) { return boxes[static_cast<std::size_t>(place)]; }
};

// The controls laid out in a client area of the given size; one smaller than minimum_size() is
// laid out as if it were that large.
Layout lay_out(const LayoutMetrics& metrics, Size client);
// The client area the window opens with: every caption whole and the list a few rows tall.
Size natural_size(const LayoutMetrics& metrics);
// The smallest client area the window may be made: the natural one with a shorter list.
Size minimum_size(const LayoutMetrics& metrics);

} // namespace nivlo::win32
