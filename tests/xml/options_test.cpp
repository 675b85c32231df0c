// The document's options, indent string, events and value hooks: defaults, the indent filter,
// which encoder wins with and without handlers, and what each firing operation reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "orq_simple_xml.h"

namespace {

// What a save puts in front when the document has no declaration of its own; the comparisons below
// add only the text of the root to it.
constexpr const char* kDefaultDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

// Returns the exact bytes written, line breaks included. A save is not without effect on the
// document: it also moves its save counters.
std::string save(TOrqSimpleXML& doc) {
    nivlo::MemoryStream out;
    doc.SaveToStream(out);
    return out.take_data();
}

void load(TOrqSimpleXML& doc, const std::string& text) {
    nivlo::MemoryStream in(text);
    doc.LoadFromStream(in);
}

// A type of the tests' own, so that an exception thrown by a handler cannot be mistaken for one
// the library raises.
struct HandlerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

TEST(Options, NewDocumentDefaults) {
    TOrqSimpleXML doc;
    // 14 is 2 + 4 + 8: indenting, value encoding and entity encoding are on, and automatic
    // creation, the bit worth 1, is off.
    EXPECT_EQ(doc.Options().byte(), 14);
    EXPECT_EQ(doc.Options(), (TOrqSimpleXMLOptions{sxoAutoIndent, sxoAutoEncodeValue, sxoAutoEncodeEntity}));
    EXPECT_FALSE(doc.Options().contains(sxoAutoCreate));
    EXPECT_EQ(doc.IndentString(), "  ");
    EXPECT_EQ(doc.line_break(), "\r\n");
    EXPECT_EQ(doc.SaveTotal(), 0);
    EXPECT_EQ(doc.SavePosition(), 0);
    EXPECT_EQ(doc.FileName(), "");
    // An event with a handler converts to true, so a single one assigned by default would make the
    // whole expression true.
    EXPECT_FALSE(doc.OnTagParsed || doc.OnValueParsed || doc.OnLoadProgress || doc.OnSaveProgress ||
                 doc.OnEncodeValue || doc.OnDecodeValue || doc.OnDecodeStream || doc.OnEncodeStream);
    EXPECT_EQ(doc.Root().Name(), "");
    EXPECT_EQ(doc.Root().Parent(), nullptr);
    EXPECT_EQ(doc.Root().SimpleXML(), &doc);
    EXPECT_EQ(doc.Root().items_if_any(), nullptr);
    EXPECT_EQ(doc.Prolog().Count(), 0);
}

TEST(Options, EachOptionIsOneBitOfOneByte) {
    EXPECT_EQ(TOrqSimpleXMLOptions{sxoAutoCreate}.byte(), 1);
    EXPECT_EQ(TOrqSimpleXMLOptions{sxoAutoIndent}.byte(), 2);
    EXPECT_EQ(TOrqSimpleXMLOptions{sxoAutoEncodeValue}.byte(), 4);
    EXPECT_EQ(TOrqSimpleXMLOptions{sxoAutoEncodeEntity}.byte(), 8);
    EXPECT_EQ(TOrqSimpleXMLOptions{}.byte(), 0);
    // from_byte drops the upper four bits, so 0xFF becomes 0x0F and unknown bits cannot get into
    // the set.
    EXPECT_EQ(TOrqSimpleXMLOptions::from_byte(0xFF).byte(), 0x0F) << "only four options exist";

    TOrqSimpleXMLOptions o = TOrqSimpleXMLOptions::from_byte(14);
    o.include(sxoAutoCreate);
    o.exclude(sxoAutoIndent);
    // Starting from 14, adding 1 gives 15 and removing 2 leaves 13.
    EXPECT_EQ(o.byte(), 13);
    EXPECT_TRUE(o.contains(sxoAutoCreate));
    EXPECT_FALSE(o.contains(sxoAutoIndent));

    TOrqSimpleXML doc;
    doc.SetOptions(TOrqSimpleXMLOptions{sxoAutoIndent});
    // SetOptions replaces the set and does not add to it; merged with the default 14 the result
    // would still be 14.
    EXPECT_EQ(doc.Options().byte(), 2);
}

TEST(Options, IndentStringTakesOnlyTabsAndSpaces) {
    struct Step {
        const char* name;
        // A std::string and not a plain pointer, because one row has a nul byte in the middle,
        // which would end a C string early.
        std::string assigned;
        std::string after;
    };
    // The rows run in order on one document, so an ignored assignment expects the value of the
    // last accepted row. Moving or removing a row changes what the following ones must expect.
    const Step steps[] = {
        {"tab space tab", "\t \t", "\t \t"},
        {"letter among spaces ignored", "  a ", "\t \t"},
        {"hyphen among spaces ignored", " - ", "\t \t"},
        {"line feed ignored", " \n", "\t \t"},
        {"no-break byte ignored", "\xA0", "\t \t"},
        {"nul byte ignored", std::string(" \0 ", 3), "\t \t"},
        {"empty taken", "", ""},
        {"four spaces", "    ", "    "},
        {"one tab", "\t", "\t"},
        {"carriage return ignored", "\r", "\t"},
    };
    TOrqSimpleXML doc;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        doc.SetIndentString(s.assigned);
        EXPECT_EQ(doc.IndentString(), s.after);
    }

    // An ignored assignment leaves the writer on the previous indent.
    doc.SetOptions(TOrqSimpleXMLOptions{sxoAutoIndent});
    doc.SetIndentString("\t");
    // One character that is neither a tab nor a space rejects the whole assignment; nothing is
    // filtered out of it.
    doc.SetIndentString("x");
    load(doc, "<r><a><b/></a></r>");
    // The indent string is repeated once per level below the root: one tab before a, two before b.
    EXPECT_EQ(save(doc), std::string(kDefaultDeclaration) + "<r>\r\n\t<a>\r\n\t\t<b/>\r\n\t</a>\r\n</r>\r\n");
}

TEST(Options, ValueHooksFollowTheOrderOfPrecedence) {
    // Handlers first, then the full pair, then the entity pair, then nothing; each direction alone.
    const std::string raw = "<\xE9&#65;";
    const std::string coded = "&lt;&#65;&#xE9;";
    // The full encoder writes the byte E9 as the reference &#xE9; and escapes every ampersand, so
    // a reference already in the text, &#65;, turns into &amp;#65;.
    const std::string value_enc = "&lt;&#xE9;&amp;#65;";
    // The entity encoder escapes the markup characters in the same way but leaves the byte E9 as
    // it is.
    const std::string markup_enc = "&lt;\xE9&amp;#65;";
    // The full decoder resolves the named entity as well as the decimal and the hexadecimal
    // reference.
    const std::string value_dec = "<A\xE9";
    // The entity decoder resolves &lt; only and leaves both numeric references in the text.
    const std::string markup_dec = "<&#65;&#xE9;";
    enum Handler { none, appends, does_nothing };
    struct Row {
        const char* name;
        std::uint8_t options;
        Handler encode_handler;
        Handler decode_handler;
        std::string encoded;
        std::string decoded;
    };
    // The options are given as bytes: 12 is 4 + 8, both coders at once, where the value option
    // wins; 3 is 1 + 2, neither of them, so the text passes unchanged.
    const Row rows[] = {
        {"default options", 14, none, none, value_enc, value_dec},
        {"value option alone", 4, none, none, value_enc, value_dec},
        {"value beats entity", 12, none, none, value_enc, value_dec},
        {"entity option alone", 8, none, none, markup_enc, markup_dec},
        {"neither option", 0, none, none, raw, coded},
        {"create and indent only", 3, none, none, raw, coded},
        {"encode handler beats options", 14, appends, none, raw + "[enc]", value_dec},
        {"decode handler beats options", 14, none, appends, value_enc, coded + "[dec]"},
        {"entity option with encode handler", 8, appends, none, raw + "[enc]", markup_dec},
        {"handlers without options", 0, appends, appends, raw + "[enc]", coded + "[dec]"},
        {"an idle handler still wins", 14, does_nothing, does_nothing, raw, coded},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TOrqSimpleXML doc;
        doc.SetOptions(TOrqSimpleXMLOptions::from_byte(r.options));
        std::vector<TOrqSimpleXML*> senders;
        // One factory serves both directions. It captures h and tag by value because they are its
        // own parameters and gone when the handler runs, but senders by reference so that the
        // calls can be checked afterwards.
        auto make = [&](Handler h, const char* tag) -> TOrqSimpleXMLEncodeEvent {
            // An empty event counts as not assigned, which leaves the choice to the options. A
            // handler that does nothing is still assigned and so switches the built-in coding off.
            if (h == none) return nullptr;
            return [&senders, h, tag](TOrqSimpleXML* sender, std::string& v) {
                senders.push_back(sender);
                if (h == appends) v += tag;
            };
        };
        doc.OnEncodeValue = make(r.encode_handler, "[enc]");
        doc.OnDecodeValue = make(r.decode_handler, "[dec]");

        std::string v = raw;
        doc.DoEncodeValue(v);
        EXPECT_EQ(v, r.encoded);
        v = coded;
        doc.DoDecodeValue(v);
        EXPECT_EQ(v, r.decoded);
        // Without handlers the list is empty and nothing is checked; otherwise each handler must
        // have been given this very document.
        for (TOrqSimpleXML* s : senders)
            EXPECT_EQ(s, &doc);
    }
}

TEST(Options, LoadAndSaveApplyTheHooksThroughTheTreeWithoutEvents) {
    const std::string input = "<r a=\"&lt;&#233;&quot;\">x &amp; &#65;</r>";
    struct Row {
        const char* name;
        std::uint8_t options;
        std::string attribute;
        std::string value;
        std::string saved_root;
    };
    // With the entity option &#233; stays in the value undecoded, and the save then escapes its
    // ampersand to &amp;#233;, so the text does not come back as it was. With neither coder the
    // root is saved exactly as it was read.
    const Row rows[] = {
        {"default options", 14, "<\xE9\"", "x & A", "<r a=\"&lt;&#xE9;&quot;\">x &amp; A</r>\r\n"},
        {"entity option", 8, "<&#233;\"", "x & &#65;",
         "<r a=\"&lt;&amp;#233;&quot;\">x &amp; &amp;#65;</r>\r\n"},
        {"no encoding", 0, "&lt;&#233;&quot;", "x &amp; &#65;", input + "\r\n"},
        {"the application's options", 2, "&lt;&#233;&quot;", "x &amp; &#65;", input + "\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TOrqSimpleXML doc;
        doc.SetOptions(TOrqSimpleXMLOptions::from_byte(r.options));
        load(doc, input);
        ASSERT_EQ(doc.Root().Properties().Count(), 1);
        EXPECT_EQ(doc.Root().Properties().Item(0)->Value, r.attribute);
        EXPECT_EQ(doc.Root().Value(), r.value);
        EXPECT_EQ(save(doc), kDefaultDeclaration + r.saved_root);
    }
}

TEST(Options, OverriddenHooksAreWhatTheReadersAndWritersCall) {
    class ShoutingDocument : public TOrqSimpleXML {
      public:
        void DoEncodeValue(std::string& value) override {
            for (char& c : value)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        // Appending a mark makes the number of calls visible: a value decoded twice would end in
        // "!!".
        void DoDecodeValue(std::string& value) override { value += "!"; }
    };
    // Also without any coding option: an override is called whatever the options say.
    for (TOrqSimpleXMLOptions options :
         {TOrqSimpleXMLOptions::from_byte(14), TOrqSimpleXMLOptions{sxoAutoIndent}}) {
        SCOPED_TRACE(int(options.byte()));
        ShoutingDocument doc;
        doc.SetOptions(options);
        load(doc, "<r a=\"x\"><t>y</t> z </r>");
        EXPECT_EQ(doc.Root().Properties().Item(0)->Value, "x!");
        EXPECT_EQ(doc.Root().Items().Item(0)->Value(), "y!");
        // The text beside the child element loses its leading blank and keeps the trailing one.
        // The mark follows that blank, so the decoder was given "z ".
        EXPECT_EQ(doc.Root().Items().Item(1)->Value(), "z !");
        // Without the indent option only the leading spaces go; the line breaks between the
        // elements remain.
        std::string indent = options.contains(sxoAutoIndent) ? "  " : "";
        // The attribute's name stays a lower-case "a": it does not go through the encoder, while
        // its value does.
        EXPECT_EQ(save(doc), std::string(kDefaultDeclaration) + "<R a=\"X!\">\r\n" + indent +
                                 "<T>Y!</T>\r\n" + indent + "Z !\r\n</R>\r\n")
            << "element names and values, attribute values: all go through the encoder";
        EXPECT_EQ(doc.Root().Items().Item(0)->Value(), "y!")
            << "encoding for the output leaves the stored value alone";
    }
}

// A handler may change how values are decoded while a load runs: what is read after the change
// is decoded the new way, in every place a value is read, whatever was read before.
TEST(Options, AHookAssignedDuringALoadDecodesWhatIsReadAfterIt) {
    struct Row {
        const char* name;
        bool set_during; // true: the hook is assigned from a progress report; false: removed
    };
    // The long comment keeps a and b on one side of the change and c and d on the other.
    const std::string padding = "<!--" + std::string(20000, 'c') + "-->";
    // The elements before and after the padding have the same shape. Each pair covers an attribute
    // value, the text of a plain element and the text beside a child element.
    const std::string input = "<r><a k=\"v\">x</a><b>x<i/></b>" + padding + "<c k=\"v\">x</c><d>x<i/></d></r>";
    for (const Row& row : {Row{"assigned", true}, Row{"removed", false}}) {
        SCOPED_TRACE(row.name);
        TOrqSimpleXML doc;
        // With all options off nothing but the hook can alter a value, so a "!" shows exactly
        // which values it saw.
        doc.SetOptions(TOrqSimpleXMLOptions::from_byte(0));
        const auto mark = [](TOrqSimpleXML*, std::string& value) { value += "!"; };
        if (!row.set_during) doc.OnDecodeValue = mark;
        // Makes the switch happen once, however many reports with position equal to total may
        // follow.
        bool changed = false;
        doc.OnLoadProgress = [&](TOrqSimpleXML* sender, std::int32_t position, std::int32_t total) {
            // The first report of the whole input comes once the padding is read, before c.
            if (changed || position != total) return;
            changed = true;
            if (row.set_during)
                sender->OnDecodeValue = mark;
            else
                sender->OnDecodeValue = nullptr;
        };
        load(doc, input);
        // In the "assigned" row the first attribute reads "v" and the later one "v!"; in the
        // "removed" row it is the other way round.
        const std::string before = row.set_during ? "" : "!";
        const std::string after = row.set_during ? "!" : "";
        TOrqSimpleXMLElems& items = doc.Root().Items();
        // Five items, because the padding comment is a node too and takes index 2; c and d are
        // therefore at 3 and 4.
        ASSERT_EQ(items.Count(), 5);
        EXPECT_EQ(items.Item(0)->Properties().Item(0)->Value, "v" + before);
        EXPECT_EQ(items.Item(0)->Value(), "x" + before);
        EXPECT_EQ(items.Item(1)->Items().Item(0)->Value(), "x" + before);
        EXPECT_EQ(items.Item(3)->Properties().Item(0)->Value, "v" + after);
        EXPECT_EQ(items.Item(3)->Value(), "x" + after);
        EXPECT_EQ(items.Item(4)->Items().Item(0)->Value(), "x" + after);
    }
}

TEST(Options, FiringOperationsReportOnlyWhenAssigned) {
    TOrqSimpleXML doc;
    // Nothing assigned: nothing happens, and the save counter does not move.
    doc.DoLoadProgress(1, 2);
    doc.DoTagParsed("t");
    doc.DoValueParsed("t", "v");
    doc.DoSaveProgress();
    // The counter moves only while a handler is assigned, so it cannot be used to count saved
    // nodes without one.
    EXPECT_EQ(doc.SavePosition(), 0);

    std::vector<std::tuple<TOrqSimpleXML*, std::int32_t, std::int32_t>> load_calls;
    std::vector<std::pair<TOrqSimpleXML*, std::string>> tags;
    std::vector<std::tuple<TOrqSimpleXML*, std::string, std::string>> values;
    doc.OnLoadProgress = [&](TOrqSimpleXML* s, std::int32_t p, std::int32_t t) {
        load_calls.emplace_back(s, p, t);
    };
    doc.OnTagParsed = [&](TOrqSimpleXML* s, const std::string& n) { tags.emplace_back(s, n); };
    doc.OnValueParsed = [&](TOrqSimpleXML* s, const std::string& n, const std::string& v) {
        values.emplace_back(s, n, v);
    };
    doc.DoLoadProgress(5, 9);
    doc.DoTagParsed("item");
    doc.DoValueParsed("item", "text");
    // The size is asserted before the entry is read; with no call recorded, load_calls[0] would be
    // out of bounds.
    ASSERT_EQ(load_calls.size(), 1u);
    EXPECT_EQ(load_calls[0], std::make_tuple(&doc, 5, 9));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0], std::make_pair(&doc, std::string("item")));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], std::make_tuple(&doc, std::string("item"), std::string("text")));

    // Positions past 2 GiB reach the 32-bit event saturated, never wrapped.
    doc.DoLoadProgress(std::int64_t{5} << 30, (std::int64_t{5} << 30) + 7);
    // 5 << 30 is 5368709120, well above the 32-bit maximum of 2147483647. Both numbers are cut to
    // that maximum, so the difference of 7 between them is lost.
    EXPECT_EQ(load_calls.back(), std::make_tuple(&doc, INT32_MAX, INT32_MAX));
}

TEST(Options, SaveProgressCountsOnFromTheLastSave) {
    TOrqSimpleXML doc;
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;
    doc.OnSaveProgress = [&](TOrqSimpleXML* s, std::int32_t p, std::int32_t t) {
        EXPECT_EQ(s, &doc);
        calls.emplace_back(p, t);
    };
    save(doc); // empty document: total 1, the added declaration and the root make two nodes
    EXPECT_EQ(doc.SaveTotal(), 1);
    // The position ends above the total of 1, so a handler must not take the total for an upper
    // limit.
    EXPECT_EQ(doc.SavePosition(), 2);

    // Drops the reports of the save itself, leaving only the three direct calls to compare.
    calls.clear();
    doc.DoSaveProgress();
    doc.DoSaveProgress();
    doc.DoSaveProgress();
    // The position goes on from the 2 that the save left behind, and the total stays at that
    // save's 1.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{3, 1}, {4, 1}, {5, 1}};
    EXPECT_EQ(calls, expected);

    doc.OnSaveProgress = nullptr;
    doc.DoSaveProgress();
    EXPECT_EQ(doc.SavePosition(), 5) << "without a handler the counter stays";
}

TEST(Options, HandlerExceptionsPassThroughUnchanged) {
    TOrqSimpleXML doc;
    // Each handler throws a text of its own, so the checks below show not only that an exception
    // came through but also which event raised it.
    doc.OnLoadProgress = [](TOrqSimpleXML*, std::int32_t, std::int32_t) { throw HandlerError("load"); };
    doc.OnSaveProgress = [](TOrqSimpleXML*, std::int32_t, std::int32_t) { throw HandlerError("save"); };
    doc.OnTagParsed = [](TOrqSimpleXML*, const std::string&) { throw HandlerError("tag"); };
    doc.OnValueParsed = [](TOrqSimpleXML*, const std::string&, const std::string&) {
        throw HandlerError("value");
    };
    doc.OnEncodeValue = [](TOrqSimpleXML*, std::string&) { throw HandlerError("encode"); };
    doc.OnDecodeValue = [](TOrqSimpleXML*, std::string&) { throw HandlerError("decode"); };
    // Stays empty: the encode and decode handlers must be called even when there is no text to
    // work on.
    std::string v;
    // Turns the outcome of a call into a text to compare. Only HandlerError is caught, so an
    // exception that had been wrapped in another type would escape and fail the test.
    auto message_of = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const HandlerError& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(message_of([&] { doc.DoLoadProgress(0, 0); }), "load");
    EXPECT_EQ(message_of([&] { doc.DoSaveProgress(); }), "save");
    EXPECT_EQ(message_of([&] { doc.DoTagParsed("n"); }), "tag");
    EXPECT_EQ(message_of([&] { doc.DoValueParsed("n", "v"); }), "value");
    EXPECT_EQ(message_of([&] { doc.DoEncodeValue(v); }), "encode");
    EXPECT_EQ(message_of([&] { doc.DoDecodeValue(v); }), "decode");
}
