/*
 * Builds XML test documents of a chosen shape, layout and size, driven by a seed. The three entry
 * points near the end wrap a destination in an Output and run a Generator, which picks the method
 * for the shape; that method pushes bytes into the Output piece by piece. All choices come from
 * one random stream, so the order of the draws is part of the result: one draw more or fewer
 * changes what follows it. The scale is a target in bytes for the records, text, attrs and
 * japanese shapes, but a count of items for wide and of nested levels for deep. With a file, the
 * Output passes data on in blocks; without one, it keeps the whole document for the caller to
 * take.
 */
#include "docgen.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nivlo::bench {
namespace {

// splitmix64. A fixed recurrence rather than the standard distributions, which may differ between
// library versions: a seed must give the same bytes on every machine and with every compiler.
class Rng {
  public:
    // Any seed will do, zero included, because next() adds its increment before it mixes.
    explicit Rng(std::uint64_t seed) : m_state(seed) {}

    // The state only steps by an odd constant and wraps at 64 bits, so it visits every 64-bit
    // value before it repeats; the shifts and multiplications then scramble a copy of it.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // In [0, n), n > 0.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32); }
    // In [lo, hi].
    std::uint32_t between(std::uint32_t lo, std::uint32_t hi) { return lo + below(hi - lo + 1); }
    // Takes one draw whatever p is: 0 never succeeds and 100 always does, but the stream moves on
    // in both cases.
    bool percent(std::uint32_t p) { return below(100) < p; }
    // The length comes from the array's type, so a table can grow without a change here. That does
    // change which entry a given draw selects, and so the documents for existing seeds.
    template <typename T, std::size_t N> const T& pick(const T (&items)[N]) {
        return items[below(static_cast<std::uint32_t>(N))];
    }

  private:
    std::uint64_t m_state;
};

// Collects the document, handing it to the file in large pieces so that a document of any size
// costs only the buffer in memory.
class Output {
  public:
    // put() appends before it looks at the threshold, so the buffer can pass it by one piece. The
    // extra eighth, 128 KiB, lets it do so without a reallocation.
    explicit Output(std::FILE* file) : m_file(file) {
        if (m_file != nullptr) m_buffer.reserve(kFlushBytes + kFlushBytes / 8);
    }

    // Without a file nothing is flushed and the buffer simply grows to the size of the document.
    void put(std::string_view bytes) {
        m_buffer.append(bytes);
        if (m_file != nullptr && m_buffer.size() >= kFlushBytes) flush();
    }
    void put(char byte) { put(std::string_view(&byte, 1)); }
    void number(std::uint64_t value) {
        // The largest 64-bit value has 20 digits, so 24 characters suffice and the conversion
        // cannot run out of room.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
    }
    // Zero-padded to `width` digits.
    void padded(std::uint64_t value, int width) {
        // The width is a minimum: 7 at width 2 gives 07, while 12345678 at width 7 is written in
        // full with eight digits.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        for (auto length = result.ptr - digits; length < width; ++length)
            put('0');
        put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
    }

    // Counts flushed and buffered bytes together, so the loops that stop at a byte target end at
    // the same point whether the document goes to a file or stays in memory.
    std::uint64_t size() const { return m_flushed + m_buffer.size(); }

    // Does nothing without a file. A short write throws before the count and the buffer are
    // touched, so m_flushed covers only blocks that fwrite accepted in full.
    void flush() {
        if (m_file == nullptr || m_buffer.empty()) return;
        if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size()) {
            throw std::runtime_error(std::string("cannot write the document: ") + std::strerror(errno));
        }
        m_flushed += m_buffer.size();
        m_buffer.clear();
    }
    // Meant for an Output without a file; with one, the buffer holds only what came after the last
    // flush. The object should not be written to afterwards, as its buffer has been moved out.
    std::string take() { return std::move(m_buffer); }

  private:
    static constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
    // Borrowed, not closed here. Null selects the mode that keeps everything in memory.
    std::FILE* m_file;
    std::string m_buffer;
    // Bytes already handed to the file; the buffered ones are not included.
    std::uint64_t m_flushed = 0;
};

// These words go unescaped into text, attribute values and comments, so an entry must hold no
// quote, ampersand, less-than sign or double hyphen. Adding or moving entries changes the
// documents that existing seeds give.
constexpr std::string_view kWordsEn[] = {
    "order",    "customer", "invoice", "shipment", "delivery", "account", "balance", "payment",   "status",
    "pending",  "complete", "review",  "update",   "record",   "export",  "import",  "warehouse", "stock",
    "quantity", "price",    "total",   "discount", "tax",      "address", "contact", "phone",     "email",
    "note",     "the",      "a",       "of",       "and",      "to",      "with",    "for",       "from",
    "was",      "is",       "will",    "be",       "checked",  "sent",    "back",    "again",     "later",
};
// Written raw into both text and attribute values, so the entries must stay free of markup
// characters and quotes.
constexpr std::string_view kWordsJa[] = {
    "注文",     "顧客", "請求書",   "配送",     "在庫", "確認",         "完了",       "保留", "住所",
    "電話番号", "商品", "数量",     "価格",     "合計", "割引",         "税",         "備考", "更新",
    "東京",     "大阪", "京都",     "倉庫",     "発送", "お問い合わせ", "ありがとう", "予定", "変更",
    "データ",   "記録", "書き出し", "読み込み", "です", "ました",       "について",   "の",   "を",
};
// Given and family names here must be plain ASCII letters: record() turns them into the e-mail
// address by setting one bit in each byte.
constexpr std::string_view kGivenEn[] = {"Taro",  "Hanako", "Ichiro", "Misaki",
                                         "Kenta", "Sakura", "Sho",    "Yui"};
constexpr std::string_view kFamilyEn[] = {"Yamada", "Sato", "Suzuki",  "Takahashi",
                                          "Tanaka", "Ito",  "Watanabe"};
constexpr std::string_view kGivenJa[] = {"太郎", "花子", "一郎", "美咲", "健太", "さくら", "翔", "結衣"};
constexpr std::string_view kFamilyJa[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺"};
constexpr std::string_view kCitiesJa[] = {"東京都",   "大阪府", "京都府", "横浜市",
                                          "名古屋市", "札幌市", "福岡市"};
constexpr std::string_view kTownsJa[] = {"千代田", "中央", "港", "新宿", "梅田", "中京", "博多"};
// Complete references, written as they stand. They are the five names XML predefines plus a
// decimal and a hexadecimal character reference, so the document needs no declarations for them.
constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#169;", "&#x3042;"};
// Markup-like bytes that only a CDATA section may hold raw.
constexpr std::string_view kCode[] = {
    "if (a < b && b > c) { total += price * qty; }",
    "<tag attr=\"x\">not markup</tag> & more",
    "SELECT * FROM orders WHERE total > 100 AND note <> '';",
    "line one\n  line two\r\n\tline three ]] still data",
};
// Several prefixes alternate so that end tags must be matched level by level.
constexpr std::string_view kDeepNames[] = {"level", "node", "geo:layer"};

// Indentation never grows past this many units, so that the messy layout stays linear in size
// however deep the document is.
constexpr std::uint32_t kMaxIndentLevel = 12;

// Writes one document per object. It keeps references to the spec and the output, so both must
// outlive it, and it owns the random stream that all shapes and helpers draw from in turn.
class Generator {
  public:
    Generator(const DocSpec& spec, Output& out) : m_spec(spec), m_rng(spec.seed), m_out(out) {}

    void run() {
        // Every shape method writes a complete document, from the XML declaration to the root's
        // end tag.
        switch (m_spec.shape) {
        case Shape::records: records(); break;
        case Shape::wide: wide(); break;
        case Shape::deep: deep(); break;
        case Shape::text: text(); break;
        case Shape::attrs: attrs(); break;
        case Shape::japanese: japanese(); break;
        }
        // White space after the root element is allowed, so the document stays well-formed.
        if (m_spec.layout == Layout::messy) m_out.put('\n');
        // Output has no destructor that flushes, so without this call the last block, or the whole
        // of a document under 1 MiB, would not reach the file.
        m_out.flush();
    }

  private:
    bool messy() const { return m_spec.layout == Layout::messy; }

    // Has to run first, because an XML declaration may stand only at the very start of a document.
    // The description lands inside a comment and so must not contain a double hyphen.
    void prolog(std::string_view what) {
        m_out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        if (messy()) m_out.put('\n');
        m_out.put("<!-- generated benchmark document: ");
        m_out.put(what);
        m_out.put(", seed ");
        m_out.number(m_spec.seed);
        m_out.put(" -->");
        if (messy()) m_out.put("\r\n");
    }

    // White space between two tags of a line at `level`, indented badly.
    void gap(std::uint32_t level) {
        // Returns before any draw, so the two layouts use the random stream differently. The same
        // seed therefore gives different content in each, not just different white space.
        if (!messy()) return;
        // One roll settles the kind of gap: 0 to 11 nothing, 12 to 19 a single blank, and from 20
        // a line break with indentation. Within the last group, 20 to 23 add trailing blanks and
        // 20 to 26 add an empty line, so a roll of 22 gets both.
        const std::uint32_t roll = m_rng.below(100);
        if (roll < 12) return; // glued to the previous tag
        if (roll < 20) {
            m_out.put(m_rng.percent(50) ? " " : "\t");
            return;
        }
        if (roll < 24) m_out.put(m_rng.percent(50) ? "  " : " \t"); // blanks left at the end of a line
        m_out.put(m_rng.percent(80) ? "\n" : "\r\n");
        if (roll < 27) m_out.put("\n");
        // Two spaces are listed twice to make that unit twice as likely as each of the others. The
        // unit is drawn anew for every gap, so neighbouring lines can mix tabs and spaces.
        static constexpr std::string_view kUnits[] = {"  ", "  ", "    ", "\t", " ", "\t  "};
        const std::string_view unit = m_rng.pick(kUnits);
        std::uint32_t shown = std::min(level, kMaxIndentLevel);
        if (m_rng.percent(40)) {
            const std::uint32_t wobble = m_rng.below(5); // up to two levels off either way
            // The wobble of 0 to 4 stands for a shift of -2 to +2. The sum is compared before the
            // subtraction because the values are unsigned: level 1 with wobble 0 gives 0 instead
            // of wrapping round, and level 1 with wobble 4 gives 3.
            shown = shown + wobble >= 2 ? shown + wobble - 2 : 0;
        }
        for (std::uint32_t i = 0; i < shown; ++i)
            m_out.put(unit);
    }

    // White space in front of an attribute.
    void attr_gap() {
        // The plain layout takes no draw here either; at least one blank is written in both, since
        // XML requires white space before an attribute.
        if (!messy()) {
            m_out.put(' ');
            return;
        }
        // 85 in 100 attributes follow a single space, 10 follow two spaces or a tab, and 5 start
        // on a new line.
        const std::uint32_t roll = m_rng.below(100);
        if (roll < 85)
            m_out.put(' ');
        else if (roll < 95)
            m_out.put(m_rng.percent(50) ? "  " : "\t");
        else
            m_out.put("\n      ");
    }

    // Writes the gap, the name, the equals sign and the opening quote; returns the quote to close with.
    char attr_open(std::string_view name) {
        attr_gap();
        m_out.put(name);
        // The short circuit means that the plain layout takes no draw for the spaced equals sign.
        m_out.put(messy() && m_rng.percent(4) ? " = " : "=");
        // Drawn in both layouts, so even a plain document mixes quote styles. Callers must
        // therefore close with the returned character, not with a fixed one.
        const char quote = m_rng.percent(15) ? '\'' : '"';
        m_out.put(quote);
        return quote;
    }
    // `value` must hold neither quote character.
    void attr(std::string_view name, std::string_view value) {
        const char quote = attr_open(name);
        // Written with no escaping, so a less-than sign or a bare ampersand in the value would
        // also break the document.
        m_out.put(value);
        m_out.put(quote);
    }
    void attr_number(std::string_view name, std::uint64_t value) {
        const char quote = attr_open(name);
        m_out.number(value);
        m_out.put(quote);
    }
    void attr_date(std::string_view name) {
        const char quote = attr_open(name);
        date();
        m_out.put(quote);
    }

    // Writes a time stamp such as 2017-03-09T04:05:06Z, with years from 2010 to 2025. Days stop at
    // 28 so that each month and year gives a date that exists.
    void date() {
        m_out.put("20");
        m_out.padded(m_rng.between(10, 25), 2);
        m_out.put('-');
        m_out.padded(m_rng.between(1, 12), 2);
        m_out.put('-');
        m_out.padded(m_rng.between(1, 28), 2);
        m_out.put('T');
        m_out.padded(m_rng.below(24), 2);
        m_out.put(':');
        m_out.padded(m_rng.below(60), 2);
        m_out.put(':');
        m_out.padded(m_rng.below(60), 2);
        m_out.put('Z');
    }
    // Amounts run from 1.00 to 99999.99; the whole part and the two decimals are separate draws,
    // so no floating-point formatting is involved.
    void money() {
        m_out.number(m_rng.between(1, 99999));
        m_out.put('.');
        m_out.padded(m_rng.below(100), 2);
    }

    // Mostly one space, sometimes a run the reader has to squeeze.
    void space_run() {
        // Independent of the layout: plain documents also get runs of two to six spaces, in 12 of
        // 100 cases.
        if (m_rng.percent(88)) {
            m_out.put(' ');
            return;
        }
        for (std::uint32_t n = m_rng.between(2, 6); n > 0; --n)
            m_out.put(' ');
    }

    // English words; `with_entities` adds references, which comments must not get (they would stay raw).
    void sentence_en(std::uint32_t min_words, std::uint32_t max_words, bool with_entities = true) {
        const std::uint32_t words = m_rng.between(min_words, max_words);
        for (std::uint32_t i = 0; i < words; ++i) {
            if (i > 0) space_run();
            // The reference comes in front of a word and is not counted as one, so a sentence can
            // hold more pieces than max_words.
            if (with_entities && m_rng.percent(3)) {
                m_out.put(m_rng.pick(kEntities));
                space_run();
            }
            m_out.put(m_rng.pick(kWordsEn));
        }
        m_out.put('.');
    }
    void sentence_ja(std::uint32_t min_words, std::uint32_t max_words) {
        const std::uint32_t words = m_rng.between(min_words, max_words);
        for (std::uint32_t i = 0; i < words; ++i) {
            if (i > 0) {
                // Unlike the English sentence, most words join with nothing between them: of 100
                // rolls, 20 give a comma, 4 a full-width space, 4 a run of ordinary spaces and 72
                // nothing.
                const std::uint32_t roll = m_rng.below(100);
                if (roll < 20)
                    m_out.put("、");
                else if (roll < 24)
                    m_out.put("　"); // the full-width space is text, never squeezed
                else if (roll < 28)
                    space_run();
            }
            m_out.put(m_rng.pick(kWordsJa));
        }
        m_out.put("。");
    }
    void sentence(std::uint32_t min_words, std::uint32_t max_words) {
        if (m_rng.percent(50))
            sentence_en(min_words, max_words);
        else
            sentence_ja(min_words, max_words);
    }

    // <name>value</name> at `level`; `body` writes the value.
    template <typename Body> void leaf(std::uint32_t level, std::string_view name, Body body) {
        // Only the start tag gets a gap in front of it. The body runs at once, between the two
        // tags, so callers may capture their locals by reference.
        gap(level);
        m_out.put('<');
        m_out.put(name);
        m_out.put('>');
        body();
        // No gap here, because white space before the end tag would become part of the value.
        m_out.put("</");
        m_out.put(name);
        m_out.put('>');
    }
    // For elements whose children stand on lines of their own; the name must repeat the one in the
    // start tag, as nothing here tracks open elements.
    void end_tag(std::uint32_t level, std::string_view name) {
        gap(level);
        m_out.put("</");
        m_out.put(name);
        m_out.put('>');
    }

    void records() {
        prolog("an export of customer records");
        // The geo prefix must be declared on the root because address() uses it for elements and
        // for an attribute.
        m_out.put("<export xmlns:geo=\"urn:example:geo\" format=\"2\"");
        attr_number("seed", m_spec.seed);
        m_out.put('>');
        // The size is tested before each record and records are never cut, so the document
        // overshoots the target by up to one record and the end tag. A target already reached by
        // the prolog and root tag gives no records at all.
        for (std::uint64_t index = 1; m_out.size() < m_spec.scale; ++index)
            record(index);
        end_tag(0, "export");
    }

    // The index is what makes a record unique: it goes into the id, the e-mail address and the
    // order numbers, while the other values are random and may repeat.
    void record(std::uint64_t index) {
        gap(1);
        m_out.put("<record");
        {
            const char quote = attr_open("id");
            m_out.put('r');
            m_out.padded(index, 7);
            m_out.put(quote);
        }
        static constexpr std::string_view kStatuses[] = {"active", "inactive", "pending", "archived"};
        attr("status", m_rng.pick(kStatuses));
        attr_date("updated");
        if (m_rng.percent(30)) attr_number("revision", m_rng.between(1, 40));
        m_out.put('>');

        // Drawn ahead of their use because both the English name element and the e-mail address
        // need the same pair. The Japanese name is drawn separately and does not correspond to it.
        const std::string_view given = m_rng.pick(kGivenEn);
        const std::string_view family = m_rng.pick(kFamilyEn);
        gap(2);
        m_out.put("<name");
        attr("xml:lang", "ja");
        m_out.put('>');
        m_out.put(m_rng.pick(kFamilyJa));
        m_out.put(m_rng.percent(50) ? "　" : " ");
        m_out.put(m_rng.pick(kGivenJa));
        m_out.put("</name>");
        gap(2);
        m_out.put("<name");
        attr("xml:lang", "en");
        m_out.put('>');
        m_out.put(given);
        space_run();
        m_out.put(family);
        m_out.put("</name>");
        leaf(2, "email", [&] {
            for (char c : given)
                m_out.put(static_cast<char>(c | 0x20));
            m_out.put('.');
            for (char c : family)
                m_out.put(static_cast<char>(c | 0x20));
            m_out.number(index);
            m_out.put("@example.com");
        });
        if (m_rng.percent(35)) {
            gap(2);
            m_out.put("<!-- ");
            // References are switched off, since a comment does not expand them.
            sentence_en(3, 10, false);
            m_out.put(" -->");
        }

        address();
        tags();
        notes();
        if (m_rng.percent(30)) {
            gap(2);
            m_out.put("<script");
            attr("type", "text/plain");
            m_out.put("><![CDATA[");
            // Goes in raw, so no entry of kCode may contain the sequence that closes a CDATA
            // section. One entry comes close on purpose to that limit, with two closing brackets
            // followed by a space.
            m_out.put(m_rng.pick(kCode));
            m_out.put("]]></script>");
        }
        gap(2);
        m_out.put("<flags");
        attr("verified", m_rng.percent(70) ? "true" : "false");
        attr("archived", m_rng.percent(10) ? "true" : "false");
        // Both spellings of an empty-element tag occur, with and without a space before the slash.
        m_out.put(m_rng.percent(50) ? "/>" : " />");
        if (m_rng.percent(15)) {
            gap(2);
            m_out.put("<remarks></remarks>");
        }
        if (m_rng.percent(20)) {
            // Mixed content: text and elements side by side.
            leaf(2, "summary", [&] {
                m_out.put("Total of <b>");
                m_out.number(m_rng.between(1, 50));
                m_out.put("</b> items &amp; <i>");
                m_out.put(m_rng.pick(kWordsEn));
                // The three spaces are a fixed run inside mixed content, next to an end tag.
                m_out.put("</i>   delivered.");
            });
        }
        orders(index);
        end_tag(1, "record");
    }

    void address() {
        static constexpr std::string_view kKinds[] = {"home", "work", "billing"};
        gap(2);
        m_out.put("<address");
        attr("type", m_rng.pick(kKinds));
        attr("geo:zone", "Asia/Tokyo");
        m_out.put('>');
        // Both halves keep their leading zeros: draws of 7 and 42 give 007-0042.
        leaf(3, "postcode", [&] {
            m_out.padded(m_rng.below(1000), 3);
            m_out.put('-');
            m_out.padded(m_rng.below(10000), 4);
        });
        leaf(3, "city", [&] { m_out.put(m_rng.pick(kCitiesJa)); });
        leaf(3, "street", [&] {
            for (int i = 0; i < 3; ++i) {
                if (i > 0) m_out.put('-');
                m_out.number(m_rng.between(1, 30));
            }
            space_run();
            m_out.put(m_rng.pick(kTownsJa));
        });
        gap(3);
        m_out.put("<geo:point");
        {
            // The variable is reused, and must be reassigned, because each attribute picks its own
            // quote character.
            char quote = attr_open("lat");
            m_out.put("35.");
            // Six padded digits keep the fraction's place value: a draw of 42 gives 35.000042, not
            // 35.42.
            m_out.padded(m_rng.below(1000000), 6);
            m_out.put(quote);
            quote = attr_open("lon");
            m_out.put("139.");
            m_out.padded(m_rng.below(1000000), 6);
            m_out.put(quote);
        }
        m_out.put("/>");
        if (m_rng.percent(40)) leaf(3, "geo:region", [&] { m_out.put(m_rng.pick(kCitiesJa)); });
        end_tag(2, "address");
    }

    void tags() {
        // Zero to four tags. One time in five the element is empty, written either as a single tag
        // or as a start and end pair.
        const std::uint32_t count = m_rng.below(5);
        if (count == 0) {
            gap(2);
            m_out.put(m_rng.percent(50) ? "<tags/>" : "<tags></tags>");
            return;
        }
        gap(2);
        m_out.put("<tags>");
        for (std::uint32_t i = 0; i < count; ++i)
            leaf(3, "tag", [&] { m_out.put(m_rng.pick(kWordsEn)); });
        end_tag(2, "tags");
    }

    void notes() {
        gap(2);
        m_out.put("<notes>");
        for (std::uint32_t n = m_rng.between(1, 3); n > 0; --n) {
            // Decided once per note, before its start tag, so that the language attribute agrees
            // with every sentence in the note.
            const bool japanese = m_rng.percent(50);
            gap(3);
            m_out.put("<note");
            attr("xml:lang", japanese ? "ja" : "en");
            if (m_rng.percent(30)) attr_date("created");
            m_out.put('>');
            for (std::uint32_t s = m_rng.between(1, 3); s > 0; --s) {
                if (japanese)
                    sentence_ja(4, 12);
                else
                    sentence_en(6, 18);
                // The counter runs down, so 1 marks the last sentence and no space is left before
                // the end tag.
                if (s > 1) space_run();
            }
            m_out.put("</note>");
        }
        end_tag(2, "notes");
    }

    void orders(std::uint64_t index) {
        // Drawn before the start tag is written because the count attribute has to match the
        // number of orders that follow.
        const std::uint32_t count = m_rng.below(4);
        gap(2);
        m_out.put("<orders");
        attr_number("count", count);
        if (count == 0) {
            m_out.put("/>");
            return;
        }
        m_out.put('>');
        static constexpr std::string_view kCurrencies[] = {"JPY", "USD", "EUR"};
        for (std::uint32_t n = 0; n < count; ++n) {
            gap(3);
            m_out.put("<order");
            {
                const char quote = attr_open("no");
                m_out.put("ORD-");
                // Record index plus position in the record, so record 12's first order is
                // ORD-0000012-1 and numbers do not repeat in a document.
                m_out.padded(index, 7);
                m_out.put('-');
                m_out.number(n + 1);
                m_out.put(quote);
            }
            attr_date("date");
            attr("currency", m_rng.pick(kCurrencies));
            m_out.put('>');
            for (std::uint32_t i = m_rng.between(1, 4); i > 0; --i) {
                gap(4);
                m_out.put("<item");
                {
                    const char quote = attr_open("sku");
                    m_out.put("SKU-");
                    m_out.padded(m_rng.below(100000), 5);
                    m_out.put(quote);
                }
                attr_number("qty", m_rng.between(1, 12));
                {
                    const char quote = attr_open("price");
                    money();
                    m_out.put(quote);
                }
                m_out.put('>');
                if (m_rng.percent(50))
                    sentence_en(1, 4);
                else
                    sentence_ja(1, 3);
                m_out.put("</item>");
            }
            // An independent draw, not the sum of the item prices, so it cannot be used to check
            // them.
            leaf(4, "total", [&] { money(); });
            end_tag(3, "order");
        }
        end_tag(2, "orders");
    }

    // Here the scale counts items, not bytes. It is known in advance, so the root can carry the
    // exact count; zero leaves a root without items.
    void wide() {
        prolog("one root with many small children");
        m_out.put("<items");
        attr_number("count", m_spec.scale);
        m_out.put('>');
        for (std::uint64_t i = 0; i < m_spec.scale; ++i) {
            gap(1);
            m_out.put("<item");
            attr_number("id", i);
            // Four forms with equal chances: an empty-element tag, an item with a number and two
            // English words, one with two joined Japanese words, and a start and end pair with
            // nothing between.
            switch (m_rng.below(4)) {
            case 0: m_out.put("/>"); break;
            case 1:
                attr_number("v", m_rng.below(100000));
                m_out.put('>');
                m_out.put(m_rng.pick(kWordsEn));
                space_run();
                m_out.put(m_rng.pick(kWordsEn));
                m_out.put("</item>");
                break;
            case 2:
                attr("xml:lang", "ja");
                m_out.put('>');
                m_out.put(m_rng.pick(kWordsJa));
                m_out.put(m_rng.pick(kWordsJa));
                m_out.put("</item>");
                break;
            default: m_out.put("></item>"); break;
            }
        }
        end_tag(0, "items");
    }

    // Writes the nesting with two loops instead of recursion, so the depth is not limited by the
    // call stack. The first loop opens levels 1 to scale, the second closes them in reverse. With
    // a scale of zero neither runs and only the root is written.
    void deep() {
        prolog("a chain of nested elements");
        m_out.put("<chain xmlns:geo=\"urn:example:geo\"");
        attr_number("depth", m_spec.scale);
        m_out.put('>');
        // Whether a level gets a sibling after its child closes, decided on the way down.
        std::vector<bool> tails(m_spec.scale);
        for (std::uint64_t d = 1; d <= m_spec.scale; ++d) {
            // Clamped while still 64 bits wide, so that a huge depth cannot wrap when narrowed.
            const auto level = static_cast<std::uint32_t>(std::min<std::uint64_t>(d, kMaxIndentLevel));
            // What precedes the child at this level: text for 30 rolls in 100, an empty element
            // for 20, a comment for 5, nothing for the other 45.
            const std::uint32_t roll = m_rng.below(100);
            if (roll < 30) {
                gap(level);
                sentence(2, 6);
            } else if (roll < 50) {
                gap(level);
                m_out.put("<meta");
                attr_number("k", d);
                m_out.put("/>");
            } else if (roll < 55) {
                gap(level);
                m_out.put("<!-- level ");
                m_out.number(d);
                m_out.put(" -->");
            }
            gap(level);
            m_out.put('<');
            // The name depends only on the level, so the closing loop works it out again from d
            // instead of keeping a stack of names. Level 1 is node, level 2 geo:layer and level 3
            // level.
            m_out.put(kDeepNames[d % 3]);
            attr_number("d", d);
            if (m_rng.percent(30)) attr("tag", m_rng.pick(kWordsEn));
            m_out.put('>');
            tails[d - 1] = m_rng.percent(20);
        }
        // Stops when d reaches 0, which is also why levels count from 1: an unsigned d would never
        // fail a test against zero.
        for (std::uint64_t d = m_spec.scale; d >= 1; --d) {
            const auto level = static_cast<std::uint32_t>(std::min<std::uint64_t>(d, kMaxIndentLevel));
            end_tag(level, kDeepNames[d % 3]);
            // Comes after the end tag, so the tail is a sibling of the level just closed and lies
            // inside level d - 1.
            if (tails[d - 1]) {
                gap(level);
                m_out.put("<tail");
                attr_number("n", d);
                m_out.put("/>");
            }
        }
        end_tag(0, "chain");
    }

    void text() {
        prolog("one element holding one long run of text");
        m_out.put("<text");
        attr("xml:lang", "ja");
        m_out.put('>');
        // Tested once per batch of two to six sentences, so the text runs past the target by up to
        // a batch and its line break.
        while (m_out.size() < m_spec.scale) {
            for (std::uint32_t s = m_rng.between(2, 6); s > 0; --s) {
                sentence(4, 16);
                if (s > 1) space_run();
            }
            // Line breaks stay in the text: it is one run, written back as it is.
            const std::uint32_t roll = m_rng.below(100);
            // One roll drives all three lines: below 10 the break is doubled, 10 to 84 give one
            // line feed, 85 to 89 a carriage return and line feed, and from 90 that pair is
            // followed by a tab or four spaces. This happens in both layouts.
            m_out.put(roll < 85 ? "\n" : "\r\n");
            if (roll < 10) m_out.put("\n");
            if (roll >= 90) m_out.put(m_rng.percent(50) ? "\t" : "    ");
        }
        m_out.put("</text>");
    }

    void attrs() {
        prolog("elements with thousands of attributes");
        m_out.put("<table xmlns:x=\"urn:example:x\">");
        for (std::uint64_t row = 1; m_out.size() < m_spec.scale; ++row) {
            gap(1);
            m_out.put("<row");
            attr_number("n", row);
            // A small target still gets whole elements, just with fewer attributes.
            const std::uint64_t left = m_out.size() < m_spec.scale ? m_spec.scale - m_out.size() : 0;
            // Allows one attribute for every 20 bytes left, plus one so that a row always gets at
            // least one. With 2,000 bytes left the limit is 101, below the smallest draw of 1000,
            // so the row gets 101 attributes.
            const std::uint64_t room = left / 20 + 1;
            const auto count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(m_rng.between(1000, 4000), room));
            // The counter is part of each name, and the two forms differ in prefix, so no name
            // occurs twice in a row element, which XML forbids.
            for (std::uint32_t j = 0; j < count; ++j) {
                char quote = '"';
                if (m_rng.percent(20)) {
                    char name[24] = "x:b";
                    // Writes the digits behind the three fixed characters. The view takes its
                    // length from the returned end, as to_chars adds no terminator.
                    const auto end = std::to_chars(name + 3, name + sizeof name, j).ptr;
                    quote = attr_open(std::string_view(name, static_cast<std::size_t>(end - name)));
                } else {
                    char name[24] = "a";
                    const auto end = std::to_chars(name + 1, name + sizeof name, j).ptr;
                    quote = attr_open(std::string_view(name, static_cast<std::size_t>(end - name)));
                }
                // Six kinds of value with equal chances. None may contain a raw quote, since the
                // closing character is whichever one attr_open drew.
                switch (m_rng.below(6)) {
                case 0: m_out.number(m_rng.next() % 1000000); break;
                case 1: money(); break;
                case 2: m_out.put(m_rng.pick(kWordsJa)); break;
                case 3: date(); break;
                case 4:
                    m_out.put(m_rng.pick(kWordsEn));
                    space_run();
                    m_out.put(m_rng.pick(kEntities));
                    m_out.put(m_rng.pick(kWordsEn));
                    break;
                default: m_out.put(m_rng.pick(kWordsEn)); break;
                }
                m_out.put(quote);
            }
            // Blank between the last attribute and the end of the tag, whichever way the tag ends
            // below.
            if (messy() && m_rng.percent(30)) m_out.put(' ');
            if (m_rng.percent(50)) {
                m_out.put("/>");
            } else {
                m_out.put('>');
                m_out.put(m_rng.pick(kWordsEn));
                m_out.put("</row>");
            }
        }
        end_tag(0, "table");
    }

    // Paragraphs of Japanese prose, the kind of text the UTF-16 forms are timed on: kana and kanji
    // (three UTF-8 bytes each, one UTF-16 unit) with a few ASCII words and numbers among them, and
    // line breaks inside the text. With the markup about three characters in ten are ASCII.
    void japanese() {
        prolog("Japanese-heavy text");
        m_out.put("<book xml:lang=\"ja\">");
        gap(1);
        m_out.put("<title>練習問題</title>");
        for (std::uint64_t n = 0; m_out.size() < m_spec.scale; ++n) {
            gap(1);
            m_out.put("<p");
            {
                const char quote = attr_open("id");
                m_out.put('p');
                m_out.number(n);
                m_out.put(quote);
            }
            // Kept in a variable because it controls two things, the extra attribute and the
            // emphasised first word.
            const bool marked = m_rng.percent(20);
            if (marked) attr("lang", "ja");
            m_out.put('>');
            if (marked) {
                m_out.put("<em>");
                ja_word();
                m_out.put("</em>");
            }
            for (std::uint32_t k = 0, words = m_rng.between(8, 60); k < words; ++k) {
                ja_word();
                // Breaks the line after the 17th, 34th and 51st word, so a paragraph of up to 60
                // words has three breaks at most. They do not depend on the layout.
                if (k % 17 == 16) m_out.put(m_rng.percent(85) ? "\n" : "\r\n");
            }
            m_out.put("。</p>");
        }
        end_tag(0, "book");
    }
    // Writes one piece of a paragraph: a run of letters from a single script, an ASCII word with
    // its spaces, or a punctuation mark.
    void ja_word() {
        // Hiragana, katakana, and the first 2,500 of the unified ideographs, the common ones.
        const auto letters = [&](std::uint32_t first, std::uint32_t count, std::uint32_t lo,
                                 std::uint32_t hi) {
            for (std::uint32_t n = m_rng.between(lo, hi); n > 0; --n) {
                const std::uint32_t c = first + m_rng.below(count);
                // The three-byte UTF-8 form, valid for code points from 0x800 to 0xFFFF, which
                // covers the ranges used below. The shifts bind tighter than the masks: 0x3042
                // gives 0xE3, 0x81, 0x82.
                const char bytes[3] = {static_cast<char>(0xE0 | c >> 12),
                                       static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                                       static_cast<char>(0x80 | (c & 0x3F))};
                m_out.put(std::string_view(bytes, 3));
            }
        };
        // Used only as element text and written raw, so the ampersand is already a reference.
        static constexpr std::string_view kAscii[] = {"XML", "ID",    "OK", "2027", "v1.2",
                                                      "CPU", "&amp;", "A4", "GHz",  "Tokyo"};
        static constexpr std::string_view kMarks[] = {"、", "。", "「", "」", "ー"};
        // Of 100 rolls, 45 give one to four ideographs, 35 one to five hiragana from 0x3041 to
        // 0x3096, 10 two to six katakana from 0x30A1 to 0x30FA, 6 an ASCII word and 4 a mark.
        // Changing these shares changes the ratio of ASCII to Japanese.
        const std::uint32_t roll = m_rng.below(100);
        if (roll < 45)
            letters(0x4E00, 2500, 1, 4);
        else if (roll < 80)
            letters(0x3041, 0x3097 - 0x3041, 1, 5);
        else if (roll < 90)
            letters(0x30A1, 0x30FB - 0x30A1, 2, 6);
        else if (roll < 96) {
            m_out.put(' ');
            m_out.put(m_rng.pick(kAscii));
            m_out.put(' ');
        } else
            m_out.put(m_rng.pick(kMarks));
    }

    const DocSpec& m_spec;
    // One stream for structure, content and layout together; a new draw anywhere shifts all later
    // ones and changes the documents for existing seeds.
    Rng m_rng;
    Output& m_out;
};

} // namespace

// Holds the whole document in memory. With no file the flush at the end of run() does nothing, so
// take() returns every byte.
std::string generate_document(const DocSpec& spec) {
    Output out(nullptr);
    Generator(spec, out).run();
    return out.take();
}

// Returns the number of bytes passed to the stream and throws if a write falls short. The file
// stays open and its own buffer may still hold data, so the caller has to close it and check the
// result.
std::uint64_t write_document(const DocSpec& spec, std::FILE* file) {
    Output out(file);
    Generator(spec, out).run();
    return out.size();
}

std::uint64_t write_document_file(const DocSpec& spec, const std::string& path) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Binary mode keeps the mixed line endings as generated, and an existing file is emptied. The
    // guard closes the file if write_document throws.
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    const std::uint64_t size = write_document(spec, file.get());
    // Released first so that the guard does not close it a second time. The result matters because
    // buffered data may only be written now, and a full disk can show up here; the incomplete file
    // is then left in place.
    if (std::fclose(file.release()) != 0) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    return size;
}

std::string_view shape_name(Shape shape) {
    switch (shape) {
    case Shape::records: return "records";
    case Shape::wide: return "wide";
    case Shape::deep: return "deep";
    case Shape::text: return "text";
    case Shape::attrs: return "attrs";
    case Shape::japanese: return "japanese";
    }
    // Reached only by a value that matches none of the enumerators above.
    return "?";
}

std::optional<Shape> parse_shape(std::string_view name) {
    // Searches by way of shape_name, so the two directions cannot disagree. The match is exact,
    // including case, and a shape must be listed in kAllShapes to be found.
    for (Shape shape : kAllShapes) {
        if (shape_name(shape) == name) return shape;
    }
    return std::nullopt;
}

} // namespace nivlo::bench
