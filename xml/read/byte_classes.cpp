/*
 * Turns an encoding label into what the readers need to know about its bytes, and steps through
 * those bytes a character at a time. Labels are matched against fixed lists without regard to
 * case, and the family found selects a lead-byte table, a canonical name or a counting rule. The
 * walk and the count both carry a half-finished character from one block to the next, so blocks
 * must be passed in order.
 */
#include "read/byte_classes.h"

#include <cstring>

#include "case_compare.h"

namespace nivlo {

namespace {

// Both ranges include their ends. The default second range runs from 1 down to 0, so it holds
// nothing and a call with two arguments marks one range only.
constexpr LeadBytes leads_in(unsigned lo1, unsigned hi1, unsigned lo2 = 1, unsigned hi2 = 0) {
    LeadBytes t{};
    for (unsigned c = 0; c < 256; ++c)
        t[c] = (c >= lo1 && c <= hi1) || (c >= lo2 && c <= hi2);
    return t;
}

// Shift_JIS and Windows-31J lead with 81-9F and E0-FC; A1-DF are one-byte katakana.
constexpr LeadBytes kShiftJisLeads = leads_in(0x81, 0x9F, 0xE0, 0xFC);
// Big5 (with its extensions) and GBK/GB18030 lead with 81-FE. A GB18030 four-byte character
// has digits as its second and fourth bytes, which end nothing either way.
constexpr LeadBytes kWideLeads = leads_in(0x81, 0xFE);

// The usual labels of each family, compared without regard to letter case.
constexpr std::string_view kShiftJisNames[] = {"shift_jis", "shift-jis", "sjis", "s-jis", "x-sjis",
                                               "ms_kanji", "csshiftjis", "windows-31j", "cswindows31j",
                                               "cp932", "ms932", "windows-932", "x-ms-cp932", "ibm-943"};
// GB2312 labels are taken as GBK: files labelled so are often GBK, and real GB2312 never puts an
// ASCII byte after a lead byte, so it reads the same either way.
constexpr std::string_view kBig5Names[] = {"big5", "big-5", "cn-big5", "csbig5", "x-x-big5", "big5-hkscs",
                                           "cp950", "ms950", "windows-950", "x-windows-950"};
constexpr std::string_view kGbkNames[] = {"gbk", "x-gbk", "cp936", "ms936", "windows-936", "gb18030", "gb2312",
                                          "csgb2312", "euc-cn", "x-euc-cn"};
constexpr std::string_view kEucJpNames[] = {"euc-jp", "x-euc-jp", "eucjp", "cseucpkdfmtjapanese"};
constexpr std::string_view kEucKrNames[] = {"euc-kr", "euckr", "cseuckr"};

template <std::size_t N> bool named(std::string_view encoding, const std::string_view (&names)[N]) {
    for (std::string_view name : names)
        if (equal_ignoring_ascii_case(encoding, name)) return true;
    return false;
}

} // namespace

// The result points at a table that lasts as long as the program, so callers may keep it. Null
// also covers EUC-JP and EUC-KR labels, whereas "euc-cn" is in the GBK list and gets a table.
const LeadBytes* lead_bytes_of(std::string_view encoding) {
    if (named(encoding, kShiftJisNames)) return &kShiftJisLeads;
    if (named(encoding, kBig5Names) || named(encoding, kGbkNames)) return &kWideLeads;
    return nullptr;
}

bool keeps_ascii(std::string_view encoding) {
    for (std::string_view family : {"Shift_JIS", "Big5", "GBK", "GB18030", "EUC-JP", "EUC-KR"})
        if (family_name(encoding) == family) return true;
    for (std::string_view head : {"iso-8859-", "windows-125", "cp125", "koi8-", "latin"})
        if (starts_with_ignoring_ascii_case(encoding, head)) return true;
    return equal_ignoring_ascii_case(encoding, "us-ascii");
}

// For an unlisted label the result views the caller's own bytes and lives no longer than they do.
std::string_view family_name(std::string_view encoding) {
    if (named(encoding, kShiftJisNames)) return "Shift_JIS";
    if (named(encoding, kBig5Names)) return "Big5";
    // Must come before the GBK list, which also holds "gb18030" and would name it "GBK".
    if (equal_ignoring_ascii_case(encoding, "gb18030")) return "GB18030";
    if (named(encoding, kGbkNames)) return "GBK";
    if (named(encoding, kEucJpNames)) return "EUC-JP";
    if (named(encoding, kEucKrNames)) return "EUC-KR";
    return encoding;
}

bool is_stateful_encoding(std::string_view encoding) {
    static constexpr std::string_view kNames[] = {"utf-7", "utf7", "unicode-1-1-utf-7", "csunicode11utf7",
                                                  "hz-gb-2312", "hz", "x-utf-7"};
    return starts_with_ignoring_ascii_case(encoding, "iso-2022-") || starts_with_ignoring_ascii_case(encoding, "csiso2022") ||
           named(encoding, kNames);
}

CharacterCount CharacterCount::of_encoding(std::string_view encoding) {
    static constexpr std::string_view kUtf8[] = {"utf-8", "utf8"};
    CharacterCount c;
    // A declaration naming a Unicode form counts as UTF-8: text converted from UTF-16 is UTF-8.
    if (named(encoding, kUtf8) || starts_with_ignoring_ascii_case(encoding, "utf-") ||
        starts_with_ignoring_ascii_case(encoding, "ucs-") || starts_with_ignoring_ascii_case(encoding, "unicode"))
        return c;
    // The table is set exactly when the rule is double_byte, which lets count() use it without a
    // null test.
    if ((c.m_leads = lead_bytes_of(encoding)) != nullptr) {
        c.m_rule = Rule::double_byte;
    } else if (named(encoding, kEucJpNames) || named(encoding, kEucKrNames)) {
        c.m_rule = Rule::euc;
    } else {
        c.m_rule = Rule::single_byte;
    }
    return c;
}

std::int64_t CharacterCount::count(std::string_view bytes, int& owed) const {
    const std::size_t n = bytes.size();
    if (m_rule == Rule::single_byte) return static_cast<std::int64_t>(n);
    if (m_rule == Rule::utf8) {
        // Continuation bytes (10xxxxxx) eight at a time: bit 7 set, bit 6 clear.
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        std::int64_t continuation = 0;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            // The shift brings each byte's bit 6 under its bit 7; bits crossing into a neighbour
            // land in bit 0 and are masked off. Each continuation byte leaves a 1.
            const std::uint64_t marks = (w & ~(w << 1) & kHigh) >> 7;
            // The multiplication adds the eight marks into the top byte; the sum is at most 8, so
            // it cannot overflow. E8 A1 8C gives two marks, hence 3 - 2 = 1 character.
            continuation += static_cast<std::int64_t>((marks * 0x0101010101010101u) >> 56);
        }
        for (; i < n; ++i)
            continuation += (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
        return static_cast<std::int64_t>(n) - continuation;
    }
    std::int64_t characters = 0;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // An owed byte is skipped unseen. With Shift_JIS leads, 83 5D 41 counts 2; a run ending
        // after 83 returns with owed at 1, and the next run skips its first byte.
        if (owed > 0) {
            --owed;
            continue;
        }
        ++characters;
        // In EUC, 8F starts a three-byte sequence and owes two more; any other byte from 80 up
        // owes one.
        if (m_rule == Rule::double_byte)
            owed = (*m_leads)[c] ? 1 : 0;
        else
            owed = c == 0x8F ? 2 : c >= 0x80 ? 1 : 0;
    }
    return characters;
}

std::size_t CharacterWalk::find_by_character(std::string_view bytes, std::size_t from, char b) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // second_half() must run first for each byte, since it moves the walk on. Looking for "]"
        // in 83 5D 5D gives index 2.
        if (!second_half(c) && c == static_cast<unsigned char>(b)) return i;
    }
    return bytes.size();
}

std::size_t CharacterWalk::run_by_character(std::string_view bytes, std::size_t from, ByteClass k) {
    std::size_t i = from;
    for (; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Taken before the class test, so a second half never ends the run, even when its lead
        // byte closed the previous block.
        if (m_after_lead) {
            m_after_lead = false;
            continue;
        }
        // The byte that stops the run is not stepped over, so the next call can start at it with
        // no half character pending.
        if (!has_class(c, k)) break;
        m_after_lead = (*m_leads)[c];
    }
    return i - from;
}

} // namespace nivlo
