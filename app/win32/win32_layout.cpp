#include "win32_layout.h"

#include <algorithm>
#include <initializer_list>

namespace nivlo::win32 {

namespace {

// The window's measures, in half dialog units: eighths of the average character width across,
// sixteenths of the font's height down. With the 12-pixel gothic at 96 dots per inch they give
// the positions the window was first drawn with.
struct Units {
    const LayoutMetrics& m;
    int x(int halves) const { return (halves * m.char_width + 4) / 8; }
    int y(int halves) const { return (halves * m.text_height + 8) / 16; }

    int margin_x() const { return x(21); }
    int margin_y() const { return y(20); }
    int edit_height() const { return m.text_height + y(9); }
    int check_height() const { return m.text_height + y(5); }
    int button_height() const { return m.text_height + y(15); }
    // The radio items' rows in the indent group, tall enough for the spin field beside one.
    int radio_row() const { return edit_height() + y(10); }
    int text(Place place) const { return m.text_width(place); }
    // A check box or radio item: its mark, the gap after it, its caption.
    int check_width(Place place) const { return m.check_mark + x(8) + text(place); }
    int button_width(Place place) const { return std::max(x(120), text(place) + x(24)); }
    // A field for a number with its up-down control riding on its right edge.
    int spin_width(Place place) const { return text(place) + m.scroll_width + x(18); }
    int combo_width() const { return text(Place::line_end_combo) + m.scroll_width + x(47); }
    int browse_width() const { return std::max(edit_height() + y(3), text(Place::browse) + x(4)); }
    // The rows of options: each centred on its line, a check box's height and a gap apart, and
    // far enough apart that a combo box and a spin field in neighbouring rows stay clear.
    int option_pitch() const {
        return std::max({check_height() + y(9), edit_height() + y(5),
                         (m.combo_height + edit_height() + 1) / 2 + y(3)});
    }
    // The options' second column: after the widest of the first, by a wide gap.
    int second_column() const {
        return margin_x() + std::max({check_width(Place::subfolders_check), check_width(Place::keep_text_check),
                                      check_width(Place::attribute_breaks_check)}) +
               x(60);
    }
    // Where the line-end box and the empty-lines field start, one below the other.
    int second_column_fields() const {
        return second_column() + std::max(text(Place::line_end_label), text(Place::blank_label)) + x(5);
    }
    int list_rows_height() const { return y(185); }
    int short_list_height() const { return y(60); }
};

Box box_at(int left, int top, int width, int height) {
    return Box{left, top, left + width, top + height};
}

// The part above the list, which does not depend on the client area's height, for a given width.
void lay_out_top(const Units& u, int width, Layout& out) {
    const LayoutMetrics& m = u.m;
    const int left = u.margin_x();
    const int right = width - u.margin_x();
    auto place = [&](Place p, Box b) { out.box(p) = b; };

    const Box label = box_at(left, u.margin_y(), u.text(Place::file_label), m.text_height);
    place(Place::file_label, label);
    const int field_top = label.bottom + u.y(4);
    const int browse = u.browse_width();
    place(Place::file_edit, Box{left, field_top, right - browse, field_top + u.edit_height()});
    place(Place::browse, Box{right - browse, field_top, right, field_top + u.edit_height()});

    // The indent group: its caption, then one row a radio item.
    const int group_top = field_top + u.edit_height() + u.y(25);
    const int radio_left = left + u.x(11);
    const Box tab = box_at(radio_left, group_top + m.text_height, u.check_width(Place::tab_item), u.radio_row());
    const Box space = box_at(radio_left, tab.bottom, u.check_width(Place::space_item), u.radio_row());
    place(Place::tab_item, tab);
    place(Place::space_item, space);
    place(Place::space_edit, box_at(space.right + u.x(5), space.top + (u.radio_row() - u.edit_height()) / 2,
                                    u.spin_width(Place::space_edit), u.edit_height()));
    const Box group{left, group_top, right, space.bottom + u.y(5)};
    place(Place::indent_group, group);

    const Box backup = box_at(left, group.bottom + u.y(18), u.check_width(Place::backup_check), u.check_height());
    place(Place::backup_check, backup);
    const int backup_top = backup.bottom + u.y(3);
    place(Place::backup_edit, Box{left, backup_top, right, backup_top + u.edit_height()});

    const int pattern_top = backup_top + u.edit_height() + u.y(12);
    const Box pattern = box_at(left, pattern_top + (u.edit_height() - m.text_height) / 2,
                               u.text(Place::pattern_label), m.text_height);
    place(Place::pattern_label, pattern);
    place(Place::pattern_edit, Box{pattern.right + u.x(21), pattern_top, right, pattern_top + u.edit_height()});

    // Three rows of options in two columns, each control centred on its row's line.
    const int first_line = pattern_top + u.edit_height() + u.y(7) + u.check_height() / 2;
    auto on_line = [&](int row, int from, int w, int h) {
        return box_at(from, first_line + row * u.option_pitch() - h / 2, w, h);
    };
    const int second = u.second_column();
    const int fields = u.second_column_fields();
    place(Place::subfolders_check, on_line(0, left, u.check_width(Place::subfolders_check), u.check_height()));
    place(Place::strict_check, on_line(0, second, u.check_width(Place::strict_check), u.check_height()));
    place(Place::keep_text_check, on_line(1, left, u.check_width(Place::keep_text_check), u.check_height()));
    place(Place::line_end_label, on_line(1, second, u.text(Place::line_end_label), m.text_height));
    place(Place::line_end_combo, on_line(1, fields, u.combo_width(), m.combo_height));
    place(Place::attribute_breaks_check,
          on_line(2, left, u.check_width(Place::attribute_breaks_check), u.check_height()));
    place(Place::blank_label, on_line(2, second, u.text(Place::blank_label), m.text_height));
    const Box blank = on_line(2, fields, u.spin_width(Place::blank_edit), u.edit_height());
    place(Place::blank_edit, blank);
    place(Place::blank_after_label,
          on_line(2, blank.right + u.x(7), u.text(Place::blank_after_label), m.text_height));
}

// The top of the list: below the lowest of the options.
int list_top(const Layout& layout, const Units& u) {
    int lowest = 0;
    for (Place p : {Place::attribute_breaks_check, Place::blank_label, Place::blank_edit, Place::blank_after_label})
        lowest = std::max(lowest, layout.box(p).bottom);
    return lowest + u.y(7);
}

// Below the list: its buttons, a gap, the status bar.
int below_list(const Units& u) {
    return u.y(12) + u.button_height() + u.y(10) + u.m.status_height;
}

} // namespace

Size natural_size(const LayoutMetrics& metrics) {
    const Units u{metrics};
    Layout top;
    lay_out_top(u, 0, top);
    // As wide as the widest row needs, and no narrower than the window has always been.
    int width = u.x(568);
    auto needs = [&](int right_edge) { width = std::max(width, right_edge + u.margin_x()); };
    needs(top.box(Place::strict_check).right);
    needs(top.box(Place::line_end_combo).right);
    needs(top.box(Place::blank_after_label).right);
    needs(top.box(Place::space_edit).right + u.x(11));
    needs(u.margin_x() + u.text(Place::indent_group) + u.x(24));
    needs(top.box(Place::pattern_label).right + u.x(21) + u.x(80));
    needs(u.margin_x() + u.text(Place::file_label));
    needs(u.margin_x() + u.button_width(Place::clear_button) + u.x(24) + u.button_width(Place::cancel_button) +
          u.x(8) + u.button_width(Place::start_button));
    return Size{width, list_top(top, u) + u.list_rows_height() + below_list(u)};
}

Size minimum_size(const LayoutMetrics& metrics) {
    const Units u{metrics};
    const Size natural = natural_size(metrics);
    return Size{natural.width, natural.height - u.list_rows_height() + u.short_list_height()};
}

Layout lay_out(const LayoutMetrics& metrics, Size client) {
    const Units u{metrics};
    const Size least = minimum_size(metrics);
    const int width = std::max(client.width, least.width);
    const int height = std::max(client.height, least.height);
    Layout out;
    lay_out_top(u, width, out);

    // The buttons keep to the bottom, the start button to the right; the list takes what is left.
    const int right = width - u.margin_x();
    const int buttons_top = height - metrics.status_height - u.y(10) - u.button_height();
    const Box start{right - u.button_width(Place::start_button), buttons_top, right,
                    buttons_top + u.button_height()};
    out.box(Place::start_button) = start;
    out.box(Place::cancel_button) =
        box_at(start.left - u.x(8) - u.button_width(Place::cancel_button), buttons_top,
               u.button_width(Place::cancel_button), u.button_height());
    out.box(Place::clear_button) =
        box_at(u.margin_x(), buttons_top, u.button_width(Place::clear_button), u.button_height());
    out.box(Place::file_list) = Box{u.margin_x(), list_top(out, u), right, buttons_top - u.y(12)};

    out.result_column = u.x(320);
    out.status_panel = u.x(133);
    out.detail_panel = u.x(67);
    out.panel_text_room = u.x(13);
    return out;
}

} // namespace nivlo::win32
