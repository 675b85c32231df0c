#!/usr/bin/env python3
"""Writes a text-heavy document in UTF-8 and the same document in UTF-16, for timing the UTF-16
conversions against the plain reading of the same text.

    bench/make_utf16_texts.py SHAPE MIB OUT_PREFIX

SHAPE is "japanese" (kana and kanji with some ASCII words, numbers and markup, and line breaks
inside the text: about three characters in ten are ASCII, the markup included) or "emoji" (the
same text with characters outside the Basic Multilingual Plane, surrogate pairs in UTF-16, among
them: about one character in 45).
Writes OUT_PREFIX.utf8.xml, OUT_PREFIX.utf16le.xml and OUT_PREFIX.utf16be.xml (both with a
byte-order mark; their declarations name UTF-16). The text is converted by Python's own codecs,
so that the figures do not rest on the code they time. The same arguments give the same bytes.
"""
import random
import sys

HIRAGANA = [chr(c) for c in range(0x3041, 0x3097)]
KATAKANA = [chr(c) for c in range(0x30A1, 0x30FB)]
KANJI = [chr(c) for c in range(0x4E00, 0x4E00 + 2500)]
PUNCTUATION = ["\u3001", "\u3002", "\u300C", "\u300D", "\u30FC"]
ASCII_WORDS = ["XML", "ID", "OK", "2027", "v1.2", "CPU", "&amp;", "A4", "GHz", "Tokyo"]
EMOJI = [chr(c) for c in range(0x1F300, 0x1F650)] + [chr(c) for c in range(0x20000, 0x20100)]


def word(rng, emoji):
    r = rng.random()
    if emoji and r < 0.08:
        return rng.choice(EMOJI)
    if r < 0.45:
        return "".join(rng.choices(KANJI, k=rng.randint(1, 4)))
    if r < 0.80:
        return "".join(rng.choices(HIRAGANA, k=rng.randint(1, 5)))
    if r < 0.90:
        return "".join(rng.choices(KATAKANA, k=rng.randint(2, 6)))
    if r < 0.96:
        return " " + rng.choice(ASCII_WORDS) + " "
    return rng.choice(PUNCTUATION)


def paragraph(rng, n, emoji):
    words = []
    for k in range(rng.randint(8, 60)):
        words.append(word(rng, emoji))
        if k % 17 == 16:
            words.append("\n")
    body = "".join(words) + "\u3002"
    indent = " " * rng.randint(0, 6)
    if rng.random() < 0.2:
        return f'{indent}<p id="p{n}" lang="ja"><em>{word(rng, emoji)}</em>{body}</p>\n'
    return f'{indent}<p id="p{n}">{body}</p>\n'


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("japanese", "emoji"):
        sys.exit(__doc__)
    shape, mib, prefix = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    emoji = shape == "emoji"
    rng = random.Random(20270104)
    target = int(mib * (1 << 20))
    head = '<?xml version="1.0" encoding="{}"?>\n<book>\n<title>\u7DF4\u7FD2\u554F\u984C</title>\n'
    parts, size, n = [], 0, 0
    while size < target:
        chunk = "".join(paragraph(rng, n + k, emoji) for k in range(200))
        n += 200
        parts.append(chunk)
        size += len(chunk.encode("utf-8"))
    body = "".join(parts) + "</book>\n"
    with open(prefix + ".utf8.xml", "wb") as out:
        out.write((head.format("UTF-8") + body).encode("utf-8"))
    text16 = head.format("UTF-16") + body
    for name, codec, mark in (("utf16le", "utf-16-le", b"\xff\xfe"), ("utf16be", "utf-16-be", b"\xfe\xff")):
        with open(f"{prefix}.{name}.xml", "wb") as out:
            out.write(mark + text16.encode(codec))


if __name__ == "__main__":
    main()
