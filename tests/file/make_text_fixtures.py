#!/usr/bin/env python3
"""Writes the text fixtures of the file-handle tests (fixtures/text): one text
per code in that code, without and (where the code has one) with a byte-order
mark, lines ending in CR LF, and the same text in UTF-8 with LF endings as
<name>.expected. Run it again only when a text changes; its output is
checked in."""
import os

TEXTS = {
    "ja": ["日本語の文章です。", "テキストファイルの二行目", "三行目：漢字とカタカナ"],
    "zh": ["这是中文文本。", "第二行的内容", "第三行：简体字"],
    "ko": ["한국어 문장입니다.", "두 번째 줄", "세 번째 줄: 한글"],
    "tw": ["這是繁體中文。", "第二行的內容", "第三行：繁體字"],
    "uni": ["Unicode: 日本語、中文、한국어", "second line αβγ", "третья строка"],
}

# file name -> (text, Python codec, byte-order mark or None)
FILES = {
    "932": ("ja", "cp932", None),
    "936": ("zh", "gb2312", None),
    "949": ("ko", "cp949", None),
    "950": ("tw", "cp950", None),
    "1200": ("uni", "utf-16-le", b"\xff\xfe"),
    "1201": ("uni", "utf-16-be", b"\xfe\xff"),
    "32766": ("uni", "utf-32-le", b"\xff\xfe\x00\x00"),
    "32767": ("uni", "utf-32-be", b"\x00\x00\xfe\xff"),
    "65001": ("uni", "utf-8", b"\xef\xbb\xbf"),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "text")
os.makedirs(here, exist_ok=True)
for name, lines in TEXTS.items():
    with open(os.path.join(here, name + ".expected"), "wb") as f:
        f.write("\n".join(lines).encode("utf-8") + b"\n")
for name, (text, codec, bom) in FILES.items():
    body = "\r\n".join(TEXTS[text]).encode(codec) + "\r\n".encode(codec)
    with open(os.path.join(here, name + ".txt"), "wb") as f:
        f.write(body)
    if bom:
        with open(os.path.join(here, name + "_bom.txt"), "wb") as f:
            f.write(bom + body)
