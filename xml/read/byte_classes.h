// What every byte is to the readers, and what the bytes after a "<" open. The tokenizer asks
// only these two tables, for the prolog and for element content alike.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nivlo {

enum ByteClass : std::uint8_t {
    // TAB, LF, CR and space: the only white space anywhere in the readers.
    kWhite = 1,
    // Bytes an attribute name is made of: "-", ".", digits, letters, "_", and every byte of 128
    // or above (names in any script, in whatever encoding passes through).
    kAttributeName = 2,
    // The bytes that end an attribute list when met between attributes.
    kAttributeStop = 4,
    // The bytes that end a run of element-name bytes in a start tag: white space, "/", ":", ">".
    kElementNameStop = 8,
    // The bytes that end a run of end-tag name bytes: ":" and ">" (white space belongs to it).
    kEndTagStop = 16,
    // The bytes that decide that markup in content opens an element: "/", space, ":", ">".
    kOpensElement = 32,
    // What a name may start with, and be made of, when names are checked (a strict reading):
    // ASCII as XML has it, and every byte of 128 or above, since bytes pass through in whatever
    // encoding. The colon is in neither: names with namespaces split at it.
    kNameStart = 64,
    kNameChar = 128,
};

inline constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t v = 0;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') v |= kWhite | kElementNameStop;
        if (c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
            (c >= 'a' && c <= 'z') || c >= 0x80)
            v |= kAttributeName;
        if (c == '/' || c == '>' || c == '?') v |= kAttributeStop;
        if (c == '/' || c == ':' || c == '>') v |= kElementNameStop;
        if (c == ':' || c == '>') v |= kEndTagStop;
        if (c == '/' || c == ' ' || c == ':' || c == '>') v |= kOpensElement;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80) v |= kNameStart | kNameChar;
        if (c == '-' || c == '.' || (c >= '0' && c <= '9')) v |= kNameChar;
        t[static_cast<std::size_t>(c)] = v;
    }
    return t;
}();

inline bool has_class(unsigned char c, ByteClass k) {
    return (kByteClasses[c] & k) != 0;
}
inline bool is_white(unsigned char c) {
    return has_class(c, kWhite);
}

// The index of the first byte at or after from that is not white space (the size when none is).
inline std::size_t skip_white(std::string_view bytes, std::size_t from) {
    while (from < bytes.size() && is_white(static_cast<unsigned char>(bytes[from])))
        ++from;
    return from;
}

// Double-byte encodings whose second bytes reach into ASCII: in Shift_JIS (and Windows-31J),
// Big5 and GBK (and GB18030), the byte after a lead byte is the second half of a character,
// whatever it looks like: 83 5D is one katakana, not a byte of 128 and a "]". A reader that took
// that "]" for markup would end a CDATA section inside a character. The table says which bytes
// lead; UTF-8, EUC-JP and single-byte encodings never put an ASCII byte inside a character and
// have none.
using LeadBytes = std::array<bool, 256>;

// The lead bytes of the encoding a declaration names (any letter case), or null when the
// encoding is not of these families.
const LeadBytes* lead_bytes_of(std::string_view encoding);
// The one name of the family a label belongs to ("Shift_JIS" for "sjis", "Windows-31J",
// "cp932"...; "Big5", "GBK", "GB18030", "EUC-JP", "EUC-KR"), or the label itself.
std::string_view family_name(std::string_view encoding);
// Whether the named encoding writes every ASCII character as its own byte and no other byte
// below 128 starts a character: the families above, the ISO-8859, Windows and KOI8 code pages,
// US-ASCII. Text in any other (an EBCDIC code page, say) cannot be decoded for display beside
// ASCII words without changing them.
bool keeps_ascii(std::string_view encoding);
// Whether the named encoding keeps a state between characters (ISO-2022 forms, UTF-7, HZ): its
// characters are written with "<", "&", quotes and ">", so no byte-oriented reading is safe.
bool is_stateful_encoding(std::string_view encoding);

// Walks bytes a character at a time, across blocks: remembers whether the next byte is the
// second half of a character. With no lead bytes every byte stands for itself and the walk
// costs one test per call.
class CharacterWalk {
  public:
    explicit CharacterWalk(const LeadBytes* leads) : m_leads(leads) {}

    // Steps over c, the next byte: true when it is the second half of a character.
    bool second_half(unsigned char c) {
        if (m_after_lead) {
            m_after_lead = false;
            return true;
        }
        m_after_lead = m_leads != nullptr && (*m_leads)[c];
        return false;
    }
    // The index of the first byte at or after from that is b and starts a character (b is
    // ASCII), or the size when there is none; the bytes before it are stepped over.
    std::size_t find(std::string_view bytes, std::size_t from, char b) {
        if (m_leads == nullptr) {
            const std::size_t at = bytes.find(b, from);
            return at == std::string_view::npos ? bytes.size() : at;
        }
        return find_by_character(bytes, from, b);
    }
    // The length of the run from from on of bytes of class k and of the characters they lead
    // (a lead byte of class k takes its second half along, whatever its class).
    std::size_t run_with(std::string_view bytes, std::size_t from, ByteClass k) {
        if (m_leads != nullptr) return run_by_character(bytes, from, k);
        std::size_t i = from;
        while (i < bytes.size() && has_class(static_cast<unsigned char>(bytes[i]), k))
            ++i;
        return i - from;
    }

  private:
    // The same, a character at a time, in a double-byte encoding.
    std::size_t find_by_character(std::string_view bytes, std::size_t from, char b);
    std::size_t run_by_character(std::string_view bytes, std::size_t from, ByteClass k);

    const LeadBytes* m_leads;
    bool m_after_lead = false;
};

// How a column is counted: one per character of the text's encoding, so that "3 行 7 列" names
// the seventh character of the line as an editor shows it. UTF-8 (and text converted to it from
// UTF-16) counts every byte but continuation bytes; the double-byte encodings count a lead byte
// and its second half once, EUC a multi-byte sequence once; any other declared encoding is taken
// as one byte per character.
class CharacterCount {
  public:
    // UTF-8, which a document is in until its declaration says otherwise.
    CharacterCount() = default;
    // The count for the encoding a declaration names (any letter case).
    static CharacterCount of_encoding(std::string_view encoding);

    // The characters that start in bytes. owed: the bytes of a character begun before these
    // that are still to come (0 at a line start); updated for the next run.
    std::int64_t count(std::string_view bytes, int& owed) const;

  private:
    enum class Rule : std::uint8_t { utf8, single_byte, double_byte, euc };
    Rule m_rule = Rule::utf8;
    const LeadBytes* m_leads = nullptr;
};

// The three bytes of a UTF-8 byte-order mark, which the prolog skips one by one wherever they
// stand between its constructs.
inline bool is_bom_byte(unsigned char c) {
    return c == 0xEF || c == 0xBB || c == 0xBF;
}

// What the markup collected from a "<" opens. `undecided` means: collect the next byte.
enum class Opens : std::uint8_t {
    undecided,
    element,
    end_tag,
    comment,
    cdata,
    declaration,
    stylesheet,
    doctype,
    // Any other "<?" or "<!" construct before the root: kept byte for byte, never dropped.
    other,
    // A processing instruction in content or after the root: "<?" up to the first "?>".
    instruction,
    // What the scanners find besides markup: a text run in content, and the end of the input.
    text,
    end_of_input,
};

// "What starts here": the construct that the collected markup m opens, once it is known. The
// prolog and element content read the same openings, but decide them by different rules: in
// content a "/", space, ":" or ">" makes an element of anything, "<?" opens a processing
// instruction, and "<!" openings other than a comment's or CDATA section's run on as element names; in the prolog the second byte decides between an element
// (the root) and a "<!" or "<?" construct. last is the byte just added to m (in content only the
// element rule looks at it). A "</" is an end tag in content only.
struct Openings {
    static constexpr std::string_view kCData = "<![CDATA[";
    static constexpr std::string_view kComment = "<!--";
    static constexpr std::string_view kStylesheet = "<?xml-stylesheet";
    static constexpr std::string_view kDeclaration = "<?xml ";
    static constexpr std::string_view kDocType = "<!DOCTYPE";

    static Opens in_content(std::string_view m, unsigned char last) {
        if (has_class(last, kOpensElement)) return Opens::element;
        // Byte by byte: m was just stored a byte at a time, and a two-byte load of it would wait
        // for those stores (this runs for the second byte of every tag).
        if (m.size() == 2 && m[0] == '<' && m[1] == '?') return Opens::instruction;
        if (m == kCData) return Opens::cdata;
        if (m == kComment) return Opens::comment;
        return Opens::undecided;
    }

    static Opens in_prolog(std::string_view m) {
        if (m == kCData) return Opens::cdata;
        if (m == kComment) return Opens::comment;
        if (m == kStylesheet) return Opens::stylesheet;
        if (m == kDeclaration) return Opens::declaration;
        if (m == kDocType) return Opens::doctype;
        if (m.size() >= 2 && m[1] != '!' && m[1] != '?') return Opens::element;
        for (std::string_view text : {kCData, kComment, kStylesheet, kDeclaration, kDocType})
            if (text.substr(0, m.size()) == m) return Opens::undecided;
        return Opens::other;
    }
};

} // namespace nivlo
