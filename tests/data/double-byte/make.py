#!/usr/bin/env python3
# Writes the double-byte fixtures: documents in Shift_JIS, Windows-31J and Big5 whose characters
# end in "]", "[", "\" and the other ASCII bytes a second byte can be, in CDATA sections,
# comments, the DOCTYPE subset, names, attribute values and text.
import pathlib

here = pathlib.Path(__file__).parent

def doc(encoding, dtd_name, entity, names, cdata, comment, text, value):
    return (
        f'<?xml version="1.0" encoding="{encoding}"?>\n'
        f'<!DOCTYPE {dtd_name} [\n'
        f'  <!ENTITY {entity} "{value}]>">\n'
        f'  <!ELEMENT {entity} ANY>\n'
        f'  <!-- {comment} -->\n'
        f']>\n'
        f'<!-- {comment} -->\n'
        f'<{dtd_name} {names[0]}="{value}" {names[1]}=\'{text}\'>\n'
        f'    <{names[2]} {names[3]}="1"/><{names[4]}><![CDATA[{cdata}]]></{names[4]}>\n'
        f'  <{names[5]}>{text}</{names[5]}>\n'
        f'  <混在>{text}<![CDATA[{cdata}]]><!--{comment}-->{text}</混在>\n' +
        '<' + ' '.join([names[6]] + [f'{n}="{value}"' for n in names[7:]]) + '/>\n' +
        f'</{dtd_name}>\n')

fixtures = {
    'shift_jis.xml': ('Shift_JIS', doc(
        'Shift_JIS', 'ユーザー設定', 'ゾーン',
        ['ユーザー', 'データ', 'データ', 'ソース', 'スクリプト', '表示', '与',
         '予', '云', '伝', '倍', '倒', '僉', '充', '党', '円', 'ポート', '十能'],
        'if (x < 1) { label = "ゾ]>"; path = "C:\\表示\\ソフト"; } ゾ]>ゾ]',
        'ゾ]> ソ\\ 表 ー[ 云]]> 円~', 'ゾ]> 表示  テキスト 予\\ 充[', 'C:\\表示\\ソフト ゾ]')),
    'windows-31j.xml': ('cp932', doc(
        'Windows-31J', '偂垬', '埈',
        ['偂', '垬属性', '埈', '埇', '偂垬', '埇埈', '埈偂', '偂偂', '垬', '埇'],
        'Ⅹ]> ①]>Ⅹ]', 'Ⅹ]> Ⅸ\\ 垬{', 'Ⅹ]> Ⅸ\\ ㍻~', '①\\Ⅹ]')),
    'big5.xml': ('big5', doc(
        'Big5', '許功蓋', 'ヅ',
        ['許功', 'ッ', 'ツ', 'テ', 'ト', 'ャ', 'ヤ', 'ュ', 'ユ'],
        'x = "ヅ]>"; path = "C:\\許功蓋"', 'ヅ]> 許\\ ッ[', 'ヅ]> 功\\ ツ\\', 'C:\\許功蓋 ヅ]')),
}
for name, (codec, text) in fixtures.items():
    (here / name).write_bytes(text.encode(codec))
