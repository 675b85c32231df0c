#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target under fuzz/corpus/<target>/.

The seeds are checked in; run this again only after changing it. Every construct the readers know
appears at least once, and a second set puts each construct's opening and closing bytes across the
8192-byte block edge of the readers, where streaming faults live.
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
BLOCK = 8192

DOCUMENTS = {
    "empty_element": b"<a/>",
    "element_with_text": b"<a>text</a>",
    "full_prolog": (
        b"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        b"<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\"?>\r\n"
        b"<!DOCTYPE root SYSTEM \"root.dtd\" [\r\n  <!ELEMENT root ANY>\r\n  <!ENTITY e \"x\">\r\n]>\r\n"
        b"<!-- prolog comment -->\r\n"
        b"<?target some data?>\r\n"
        b"<!NOTATION n SYSTEM \"n\">\r\n"
        b"<root xmlns:p=\"urn:p\" a='single' b=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;\">\r\n"
        b"\t<p:child p:attr = \"v\" >value</p:child>\r\n"
        b"\t<empty/>\r\n"
        b"\t<empty2 />\r\n"
        b"\t<mixed>before<b>bold</b>after   with   spaces</mixed>\r\n"
        b"\t<![CDATA[ <not> & markup ]] ]]>\r\n"
        b"\t<!-- inner comment - with dash -->\r\n"
        b"\t<deep><deeper><deepest/></deeper></deep>\r\n"
        b"</ROOT>\r\n"
    ),
    "header_only_version": b"<?xml version='1.0'?><r/>",
    "sheet_then_root": b"<?xml-stylesheet href=\"a.css\" type=\"text/css\"?><r a=\"1\"/>",
    "doctype_subset_with_gt": b"<!DOCTYPE r [ <!ENTITY x \"a>b\"> ]><r/>",
    "other_prolog_constructs": b"<?php echo 1 ?><!FOO bar><r/>",
    "utf8_text": "<本>日本語のテキスト<名 属性=\"値\"/></本>".encode("utf-8"),
    "shift_jis_text": b"<r a=\"\x82\xa0\">\x93\xfa\x96\x7b</r>",
    "entity_refs_any_case": b"<r v=\"&AMP;&Lt;&#0;&#255;&#256;&#x;&#xFFF;&bogus;\">&amp;x&#10;</r>",
    "end_tag_case_and_prefix": b"<NS:Item><a:b:c></x:c></ns:item>",
    "whitespace_everywhere": b" \t\r\n<r \t a \r\n= \t'1'\n>\r\n  <c/>\r\n</r>\r\n\t ",
    "text_run_spaces": b"<r>  a  \t b \r\n c  </r>",
    "comment_and_cdata_only": b"<r><!----><![CDATA[]]></r>",
    "cdata_with_white_in_opening": b"<r><![CDATA\n[x]]></r>",
    "trailing_data": b"<r/>junk",
    "unclosed": b"<r><c>",
    "nul_bytes": b"\x00" * 64,
    "only_lt": b"<",
    "brackets_and_dashes": b"<r><![CDATA[" + b"]]" * 40 + b"]]><!--" + b"-" * 3 + b"-->" + b"</r>",
    "deep_200": b"<a>" * 200 + b"</a>" * 200,
    "many_attributes": b"<r " + b" ".join(b"a%d=\"%d\"" % (i, i) for i in range(200)) + b"/>",
    "mixed_content": b"<p>Hello <b>world</b>, again\r\n\t\t<i>x</i>  tail  \n</p>",
    "xml_space": b"<r><t xml:space=\"preserve\">  a  <b> c </b>\n</t><u xml:space=\"preserve\">"
                 b"<d xml:space=\"default\">  x  <e/> y </d></u></r>",
    "sample": None,  # the bundled sample file, read below
}


def boundary_documents():
    """Each construct's opening or closing bytes across the 8192-byte edge, at three shifts."""
    docs = {}

    def attr_pad(n):
        # <r p="xxx...">: the attribute value is the filler; its length is n minus the tag bytes.
        return b'<r p="' + b"x" * (n - len(b'<r p="') - len(b'">')) + b'">'

    def prolog_pad(n):
        return b" " * n

    inside = [
        ("comment_open", b"<!-- c -->", 0),
        ("comment_close", b"<!-- c -->", 7),
        ("cdata_open", b"<![CDATA[x]]>", 0),
        ("cdata_close", b"<![CDATA[x]]>", 10),
        ("end_tag", b"<c>t</c>", 4),
        ("element_name", b"<child/>", 2),
        ("attribute_value", b"<c a=\"value\"/>", 5),
        ("text_run", b"some  text", 4),
    ]
    for name, construct, key in inside:
        for shift in (-1, 0, 1):
            at = BLOCK - key + shift - 1
            doc = attr_pad(at) + construct + b"</r>"
            docs["block_edge_%s_%+d" % (name, shift)] = doc
    prolog = [
        ("declaration", b"<?xml version=\"1.0\"?>", 5),
        ("stylesheet", b"<?xml-stylesheet href=\"a\"?>", 8),
        ("doctype", b"<!DOCTYPE r [<!ENTITY e \"v\">]>", 4),
        ("prolog_comment", b"<!-- c -->", 2),
        ("root_start", b"<r/>", 1),
    ]
    for name, construct, key in prolog:
        for shift in (-1, 0, 1):
            at = BLOCK - key + shift - 1
            doc = prolog_pad(at) + construct + (b"" if name == "root_start" else b"<r/>")
            docs["block_edge_%s_%+d" % (name, shift)] = doc
    return docs


# The settings bytes put in front of a document for the targets that read one.
CHUNK_HEADERS = [b"\x00\x00", b"\x01\x02\x04", b"\x03\x00\xff\x06\x0f", b"\x00\xff"]
SAVE_LOAD_SETTINGS = [0x02, 0x0E, 0x32, 0x2E, 0x52, 0x0A]
JOB_SETTINGS = [0x00, 0x09, 0x0A, 0x0D]
# The two jobs compared: CR LF and two spaces, LF and a tab, the input's own line end and four
# spaces, CR LF and no indent, LF and seven spaces.
STREAM_TREE_SETTINGS = [0x08, 0x21, 0x12, 0x00, 0x1D, 0x48, 0x61]
# Re-indenting twice: the same spread, and half of them keeping text.
IDEMPOTENCE_SETTINGS = [0x08, 0x61, 0x12, 0x40, 0x1D, 0x4A]

# The jobs also take part of their inputs as UTF-16 (the settings' form bits); these documents
# are seeded that way too, in both forms, and as UTF-16 bytes given as they are.
UTF16_SEEDS = ["full_prolog", "utf8_text", "sample", "header_only_version", "whitespace_everywhere"]
JOB_UTF16_SETTINGS = {"le_mark": 0x4A, "be": 0x69}
STREAM_TREE_UTF16_SETTINGS = {"le_mark": 0x88, "be": 0xD2}
RAW_UTF16 = {
    "utf16_raw_le_mark": b"\xff\xfe" + "<?xml version=\"1.0\" encoding=\"UTF-16\"?><本 属=\"値\">\U0001F600</本>".encode("utf-16-le"),
    "utf16_raw_be": "<?xml version=\"1.0\"?>\r\n<r>\r\n<c/></r>".encode("utf-16-be"),
    "utf16_raw_unpaired": b"\xff\xfe" + "<r>".encode("utf-16-le") + b"\x3d\xd8" + "</r>".encode("utf-16-le"),
    "utf16_raw_odd": b"\xfe\xff" + "<r/>".encode("utf-16-be") + b"\x00",
    "utf32_refused": "<?xml version=\"1.0\"?><r/>".encode("utf-32"),
}

ESCAPE_STRINGS = {
    "markup": b"a<b>c&d\"e'f",
    "entities": b"&amp;&lt;&gt;&quot;&apos;&AMP;&#65;&#x41;&#0;&#256;&lt",
    "high_bytes": bytes(range(128, 256)),
    "all_bytes": bytes(range(256)),
    "utf8": "日本語 & <タグ>".encode("utf-8"),
}

# The vector searches: markup, runs of blanks and "<" across the 16- and 32-byte steps, and every
# byte value; the first byte is the settings (alignment, a blank before, the byte looked for).
SCAN_STRINGS = {
    "markup": b"\x00" + b"<r a=\"1\" b='2'>  text  <c:d/>\t\r\n</r>",
    "blank_runs": b"\x25" + b"x " * 20 + b"  " + b"y" * 40 + b"<",
    "all_bytes": b"\x43" + bytes(range(256)),
    "long_name": b"\x9f" + b"n" * 70 + b">" + b"]" * 5,
}

# The UTF-16 steps: settings byte (bit 0 big-endian, bit 1 characters, bits 2-7 the writer's
# piece size), then raw bytes or one byte a character.
_JA = "<p id=\"1\">\u3053\u3093\u306b\u3061\u306f\u3001\u4e16\u754c abc \u00e9\u00fc\n\u6f22\u5b57</p>\n"
UTF16_STEPS_STRINGS = {
    "japanese_le": b"\x00" + (_JA * 3).encode("utf-16-le"),
    "japanese_be_pieces": b"\x1d" + (_JA * 3).encode("utf-16-be"),
    "japanese_utf8_pieces": b"\x14" + (_JA * 3).encode("utf-8"),
    "pairs": b"\x00" + ("a\U0001F600\u3042" * 12).encode("utf-16-le"),
    "characters_mixed": b"\x02" + bytes((i * 37) & 0xFD for i in range(120)),
    "characters_runs": b"\x07" + bytes([0x41] * 20 + [0x85] * 20 + [0xA9] * 20 + [0xC3] * 9 + [0x10] * 20),
    "characters_lone": b"\x03" + bytes([0xA9] * 15 + [0xFF] + [0x41] * 17 + [0xFE] + [0x90] * 16),
    "broken_utf8": b"\x00" + "\u3042\u3044".encode("utf-8") * 6 + b"\xe3\x81" + b"abc" * 8,
}


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    with open(os.path.join(HERE, "..", "app", "sample", "sample.xml"), "rb") as f:
        DOCUMENTS["sample"] = f.read()
    docs = dict(DOCUMENTS)
    docs.update(boundary_documents())

    corpus = os.path.join(HERE, "corpus")
    shutil.rmtree(corpus, ignore_errors=True)
    for i, (name, doc) in enumerate(sorted(docs.items())):
        write(os.path.join(corpus, "load_memory"), name, doc)
        write(os.path.join(corpus, "load_chunked"), name, CHUNK_HEADERS[i % len(CHUNK_HEADERS)] + doc)
        write(os.path.join(corpus, "load_save_load"), name,
              bytes([SAVE_LOAD_SETTINGS[i % len(SAVE_LOAD_SETTINGS)]]) + doc)
        write(os.path.join(corpus, "reformat_job"), name, bytes([JOB_SETTINGS[i % len(JOB_SETTINGS)]]) + doc)
    # The block edges are the loaders' business; the jobs are compared on the constructs.
    for i, (name, doc) in enumerate(sorted(DOCUMENTS.items())):
        write(os.path.join(corpus, "stream_vs_tree"), name,
              bytes([STREAM_TREE_SETTINGS[i % len(STREAM_TREE_SETTINGS)]]) + doc)
        write(os.path.join(corpus, "idempotence"), name,
              bytes([IDEMPOTENCE_SETTINGS[i % len(IDEMPOTENCE_SETTINGS)]]) + doc)
    for name in UTF16_SEEDS:
        for form, setting in JOB_UTF16_SETTINGS.items():
            write(os.path.join(corpus, "reformat_job"), "utf16_%s_%s" % (form, name), bytes([setting]) + docs[name])
        for form, setting in STREAM_TREE_UTF16_SETTINGS.items():
            write(os.path.join(corpus, "stream_vs_tree"), "utf16_%s_%s" % (form, name),
                  bytes([setting]) + docs[name])
    for name, doc in RAW_UTF16.items():
        write(os.path.join(corpus, "reformat_job"), name, bytes([JOB_SETTINGS[0]]) + doc)
        write(os.path.join(corpus, "stream_vs_tree"), name, bytes([STREAM_TREE_SETTINGS[0]]) + doc)
    for name, text in ESCAPE_STRINGS.items():
        write(os.path.join(corpus, "escape_roundtrip"), name, text)
    for name, text in SCAN_STRINGS.items():
        write(os.path.join(corpus, "scan_vs_scalar"), name, text)
    for name, text in UTF16_STEPS_STRINGS.items():
        write(os.path.join(corpus, "utf16_steps"), name, text)


if __name__ == "__main__":
    main()
