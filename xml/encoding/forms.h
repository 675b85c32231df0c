// What a file's first bytes say about how its text is stored. Most files pass through as bytes,
// whatever their encoding; only UTF-16 has to be turned into bytes the readers understand, and a
// few forms cannot be read at all, so they are refused by name instead of by a puzzling parse
// error.
#pragma once

#include <cstdint>
#include <string_view>

#include "stream.h"

namespace nivlo {

enum class TextForm {
    bytes,    // passed through unconverted: UTF-8, Shift-JIS, EUC-JP, ISO-8859-x ...
    utf8_bom, // bytes as well, after a UTF-8 byte-order mark that is written back
    utf16_le,
    utf16_be,
};

struct InputForm {
    TextForm form = TextForm::bytes;
    // UTF-16 only: the file starts with the byte-order mark FF FE or FE FF.
    bool utf16_bom = false;

    bool is_utf16() const { return form == TextForm::utf16_le || form == TextForm::utf16_be; }
    bool big_endian() const { return form == TextForm::utf16_be; }
    // Where the text starts: after a UTF-16 byte-order mark. A UTF-8 mark is left to the readers,
    // which skip its bytes.
    std::int64_t text_start() const { return utf16_bom ? 2 : 0; }
};

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The form the first bytes of a file (up to four are looked at) show. Raises EOrqSimpleXMLError,
// naming the encoding, for UTF-32 and EBCDIC, which no reader here can take as bytes.
InputForm input_form_of(std::string_view head);
// The same for a stream, from its current position, which it is left at.
InputForm input_form_of(Stream& in);

} // namespace nivlo
