#!/usr/bin/python3
"""Writes the workbook fixtures of the reader tests with python3-xlwt, plus
a few workbooks whose BIFF records are assembled here by hand (cell kinds
xlwt never writes: MULRK, formula results with STRING records, a shared
string that changes width across a CONTINUE record) inside xlwt's own
compound-document writer.

usage: make_xlwt_fixtures.py OUTDIR
"""
import os
import struct
import sys

import xlwt
from xlwt.CompoundDoc import XlsDoc


def cells_book(path):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Cells")
    header = ["Name", "Int", "Float", "Neg", "Bool", "Big"]
    for c, h in enumerate(header):
        ws.write(0, c, h)
    rows = [
        ("alpha", 1, 0.5, -3, True, 1e300),
        ("Grüße", 42, 3.14159, -0.25, False, 123456789012.0),
        ("Ελλάδα", 0, 1e-5, -1e-300, True, 2.0 ** 40),
        ("日本語", 536870911, 12.34, -536870912, False, 7.0),
    ]
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row):
            ws.write(r, c, v)
    # Errors, a formula (cached result) and styled blanks (MULBLANK/BLANK).
    ws.row(5).set_cell_error(0, "#DIV/0!")
    ws.row(5).set_cell_error(1, 0x2A)
    ws.write(5, 2, xlwt.Formula("1+2"))
    style = xlwt.easyxf("pattern: pattern solid, fore_colour yellow")
    for c in range(3, 6):
        ws.write(5, c, "", style)
    ws.write(7, 1, "", style)
    ws.write(8, 0, "last")

    # Non-ASCII sheet name with an offset table (starts at C3).
    ws2 = wb.add_sheet("Überblick Ωμέγα")
    ws2.write(2, 2, "H1")
    ws2.write(2, 3, "H2")
    ws2.write(3, 2, 1.5)
    ws2.write(3, 3, "x")

    wb.add_sheet("Empty")

    ws4 = wb.add_sheet("Large")
    for c in range(8):
        ws4.write(0, c, "col%d" % c)
    for r in range(1, 6001):
        for c in range(8):
            ws4.write(r, c, r * 10 + c if c % 2 else r + c / 8.0)
    wb.save(path)


def strings_book(path):
    """Enough unique strings that the shared-string table spans many CONTINUE
    records, with long strings that cross the record boundaries."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Strings")
    ws.write(0, 0, "Text")
    ws.write(0, 1, "Len")
    texts = []
    for i in range(3000):
        if i % 97 == 0:
            t = ("long%d-" % i) * 400          # about 3000 characters
        elif i % 13 == 0:
            t = "wide ŝtring %d ☃ " % i * 20
        else:
            t = "string number %d" % i
        texts.append(t)
    texts.append("ab" * 9000)                   # longer than one record
    texts.append("ω" * 7000)
    for r, t in enumerate(texts, start=1):
        ws.write(r, 0, t)
        ws.write(r, 1, len(t))
    wb.save(path)
    # The expected texts, one a line, UTF-8, for the test to compare with.
    with open(path[:-4] + ".txt", "w", encoding="utf-8") as f:
        for t in texts:
            f.write(t + "\n")


# ---- hand-made records -------------------------------------------------------

def rec(rtype, data=b""):
    return struct.pack("<HH", rtype, len(data)) + data


def uni16(text):
    """XLUnicodeString: 16-bit count, option byte, characters."""
    if all(ord(ch) < 256 for ch in text):
        return struct.pack("<HB", len(text), 0) + text.encode("latin-1")
    return struct.pack("<HB", len(text), 1) + text.encode("utf-16-le")


def uni8(text):
    if all(ord(ch) < 256 for ch in text):
        return struct.pack("<BB", len(text), 0) + text.encode("latin-1")
    return struct.pack("<BB", len(text), 1) + text.encode("utf-16-le")


def bof(dt):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, dt, 0x0DBB, 0x07CC, 0x41, 6))


def rk_int(v):
    return ((v << 2) | 0x02) & 0xFFFFFFFF


def rk_int100(v):   # v/100 as an RK value
    return ((v << 2) | 0x03) & 0xFFFFFFFF


def rk_double(d):
    bits = struct.unpack("<Q", struct.pack("<d", d))[0]
    assert bits & 0xFFFFFFFF == 0
    return bits >> 32


XF_DEFAULT = 15


def xf_records():
    # Sixteen XF records (style XFs and the default cell XF), all alike but
    # the first fifteen marked as style XFs.
    out = b""
    font = rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + uni8("Arial"))
    out += font * 5
    for i in range(16):
        typ = 0xFFF5 if i < 15 else 0x0001
        out += rec(0x00E0, struct.pack("<HHHBBBBIIH", 0, 0, typ, 0x20, 0, 0, 0, 0, 0, 0x20C0))
    return out


def workbook_stream(sheets, sst_records=b""):
    """sheets: list of (name, records). Builds globals with BOUNDSHEETs whose
    offsets point at each sheet's BOF."""
    head = bof(0x0005) + rec(0x0042, struct.pack("<H", 1200)) + xf_records()
    bs_len = [len(rec(0x0085, struct.pack("<IBB", 0, 0, 0) + uni8(n))) for n, _ in sheets]
    tail = sst_records + rec(0x000A)
    offset = len(head) + sum(bs_len) + len(tail)
    boundsheets = b""
    bodies = b""
    for name, body in sheets:
        boundsheets += rec(0x0085, struct.pack("<IBB", offset, 0, 0) + uni8(name))
        sheet = bof(0x0010) + body + rec(0x000A)
        bodies += sheet
        offset += len(sheet)
    return head + boundsheets + tail + bodies


def handmade_stream():
    strings = ["Key", "Value", "shared", "crosses"]
    # SST: strings 0..2 in the SST record; string 3 starts compressed and
    # goes on as UTF-16 in a CONTINUE record (which begins with a new option
    # byte); string 4 is rich (two runs) with an extension block, both of
    # which also sit in the CONTINUE record.
    part1 = struct.pack("<II", 10, 6)
    for s in strings[:3]:
        part1 += struct.pack("<HB", len(s), 0) + s.encode("latin-1")
    cross_a = "crossing-"
    cross_b = "ΩΩ-wide"
    part1 += struct.pack("<HB", len(cross_a) + len(cross_b), 0) + cross_a.encode("latin-1")
    part2 = struct.pack("<B", 1) + cross_b.encode("utf-16-le")
    rich = "rich text"
    part2 += struct.pack("<HBHI", len(rich), 0x0C, 2, 6) + rich.encode("latin-1")
    part2 += struct.pack("<HHHH", 0, 1, 4, 2) + b"\x01\x02\x03\x04\x05\x06"
    part2 += uni16("Ünïcode")
    sst = rec(0x00FC, part1) + rec(0x003C, part2)
    sst_strings = strings[:3] + [cross_a + cross_b, rich, "Ünïcode"]

    def cell(r, c):
        return struct.pack("<HHH", r, c, XF_DEFAULT)

    body = b""
    body += rec(0x0200, struct.pack("<IIHHH", 0, 8, 0, 4, 0))        # DIMENSIONS
    body += rec(0x00FD, cell(0, 0) + struct.pack("<I", 0))           # Key
    body += rec(0x00FD, cell(0, 1) + struct.pack("<I", 1))           # Value
    body += rec(0x0204, cell(0, 2) + uni16("Labél"))                 # LABEL
    body += rec(0x00D6, cell(0, 3) + uni16("RStr") + struct.pack("<H", 0))  # RSTRING, no runs
    # row 1: MULRK of four numbers of the four RK encodings
    mulrk = struct.pack("<HH", 1, 0)
    for v in (rk_int(7), rk_int100(-1234), rk_double(0.5), rk_double(-2.0) | 1):
        mulrk += struct.pack("<HI", XF_DEFAULT, v)
    mulrk += struct.pack("<H", 3)
    body += rec(0x00BD, mulrk)
    # row 2: formulas with a number, a text (STRING follows), a Boolean, an
    # error and an empty text as cached results
    fml = struct.pack("<HIH", 0, 0, 3) + b"\x1e\x01\x00"            # grbit, chn, cce, ptgInt 1
    body += rec(0x0006, cell(2, 0) + struct.pack("<d", 2.75) + fml)
    body += rec(0x0006, cell(2, 1) + struct.pack("<BBBBBBH", 0, 0, 0, 0, 0, 0, 0xFFFF) + fml)
    body += rec(0x0207, uni16("from formula ☃"))
    body += rec(0x0006, cell(2, 2) + struct.pack("<BBBBBBH", 1, 0, 1, 0, 0, 0, 0xFFFF) + fml)
    body += rec(0x0006, cell(2, 3) + struct.pack("<BBBBBBH", 2, 0, 0x07, 0, 0, 0, 0xFFFF) + fml)
    body += rec(0x0006, cell(3, 0) + struct.pack("<BBBBBBH", 3, 0, 0, 0, 0, 0, 0xFFFF) + fml)
    # row 3: Boolean and error cells, a BLANK and a MULBLANK
    body += rec(0x0205, cell(3, 1) + struct.pack("<BB", 1, 0))
    body += rec(0x0205, cell(3, 2) + struct.pack("<BB", 0x2A, 1))
    body += rec(0x0201, cell(3, 3))
    body += rec(0x00BE, struct.pack("<HHHHH", 4, 1, XF_DEFAULT, XF_DEFAULT, 2))
    # rows 4..7: shared strings incl. the ones across the CONTINUE record
    for i in range(len(sst_strings)):
        body += rec(0x00FD, cell(4 + i // 4, i % 4) + struct.pack("<I", i))
    body += rec(0x0203, cell(7, 3) + struct.pack("<d", -0.0625))
    second = rec(0x00FD, cell(0, 0) + struct.pack("<I", 2)) + rec(0x027E, cell(1, 0) + struct.pack("<I", rk_int(-5)))
    return workbook_stream([("Records", body), ("Zweite", second)], sst)


def handmade_book(path):
    XlsDoc().save(path, handmade_stream())


def config_book(path):
    """Configuration-workbook cases: sheets AB and cd with the value in the
    17th data row of column R1 (a number in AB, text with a unit in cd), and
    a sheet Sh with only five data rows."""
    wb = xlwt.Workbook()
    for name, value, other in (("AB", 2.5, "7.25 nm"), ("cd", "9.5 nm", 4)):
        ws = wb.add_sheet(name)
        ws.write(0, 0, "Key")       # the first column is never matched
        ws.write(0, 1, "r1")
        ws.write(0, 2, "Other")
        for r in range(1, 21):
            ws.write(r, 0, "row %d" % r)
            ws.write(r, 1, value if r == 17 else r)
            ws.write(r, 2, other if r == 17 else -r)
    ws = wb.add_sheet("Sh")
    ws.write(0, 0, "Label")
    ws.write(0, 1, "R1")
    for r in range(1, 6):
        ws.write(r, 0, "row %d" % r)
        ws.write(r, 1, r)
    wb.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cells_book(os.path.join(out, "xlwt_cells.xls"))
    strings_book(os.path.join(out, "xlwt_strings.xls"))
    handmade_book(os.path.join(out, "handmade_records.xls"))
    with open(os.path.join(out, "handmade_records.biff"), "wb") as f:
        f.write(handmade_stream())
    config_book(os.path.join(out, "config_cases.xls"))
    XlsDoc().save(os.path.join(out, "no_sheets.xls"), workbook_stream([]))


if __name__ == "__main__":
    main()
