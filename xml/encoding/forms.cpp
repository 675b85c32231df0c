#include "encoding/forms.h"

#include "errors.h"
#include "messages.h"

namespace nivlo {

namespace {

bool starts_with(std::string_view head, std::string_view bytes) {
    return head.substr(0, bytes.size()) == bytes;
}

[[noreturn]] void refuse(std::string_view encoding) {
    // Known from the first bytes: the place is the file's start.
    throw EOrqSimpleXMLError(msg::format_message(msg::kUnsupportedEncoding, {encoding}), 0, 1, 1);
}

} // namespace

InputForm input_form_of(std::string_view head) {
    using namespace std::string_view_literals;
    // The four-byte forms first: FF FE 00 00 would otherwise pass for a UTF-16 mark.
    if (starts_with(head, "\x00\x00\xFE\xFF"sv) || starts_with(head, "\xFF\xFE\x00\x00"sv) ||
        starts_with(head, "\x00\x00\x00\x3C"sv) || starts_with(head, "\x3C\x00\x00\x00"sv))
        refuse("UTF-32");
    if (starts_with(head, "\x4C\x6F\xA7\x94"sv)) refuse("EBCDIC");
    if (starts_with(head, "\xFF\xFE"sv)) return {TextForm::utf16_le, true};
    if (starts_with(head, "\xFE\xFF"sv)) return {TextForm::utf16_be, true};
    // Without a mark, UTF-16 is known by the "<?" a declaration starts with.
    if (starts_with(head, "\x3C\x00\x3F\x00"sv)) return {TextForm::utf16_le, false};
    if (starts_with(head, "\x00\x3C\x00\x3F"sv)) return {TextForm::utf16_be, false};
    if (starts_with(head, kUtf8Bom)) return {TextForm::utf8_bom, false};
    return {};
}

InputForm input_form_of(Stream& in) {
    const std::int64_t start = in.position();
    char head[4];
    std::int64_t got = 0;
    while (got < 4) {
        const std::int64_t n = in.read(head + got, 4 - got);
        if (n <= 0) break;
        got += n;
    }
    in.seek(start);
    return input_form_of(std::string_view(head, static_cast<std::size_t>(got)));
}

} // namespace nivlo
