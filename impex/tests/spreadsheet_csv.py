#!/usr/bin/python3
"""CSV files as other programs write them, for the import's tests, and what an import of each into
the to-do table must store, as python's csv module reads the file (the oracle).

Made here by python's csv module: the excel dialect (CR LF, quotes only where needed, empty cells
written empty: a row's empty last cells are nothing after its last commas, and the row is whole),
the same with a byte order mark (utf-8-sig), in UTF-16 with a byte order mark (little and big
endian, as a spreadsheet saves "CSV UTF-16", and with tabs between the cells, as it saves
"Unicode text"), with LF line ends, with an empty line in the middle,
and with rows that really hold fewer cells than the first. Beside them the committed
files of data/, in the form a spreadsheet (LibreOffice Calc) saves a sheet: commas or semicolons
between the cells, quotes only where needed, LF or CR LF (one is the program's own export of the
to-do list as a spreadsheet saves it again: dates and times left empty at the end of each row).

A row holding a value longer than its field's room in bytes of UTF-8 (a 5,003-character note) is
left out whole, and counted; the rows around it are imported.

As a program, `spreadsheet_csv.py OUTDIR` writes NAME.csv and NAME.want for each case. A .want
file holds one line "SHORT STOP LEFT HINT CUT" (lines with fewer fields than the first, the line
of the empty line where reading stops or 0, the lines after it that hold something, 1 when the
fields look separated by semicolons or tabs, the rows left out for a value longer than its field), then the
records, separated by \\x1e, each a list of FIELD=VALUE separated by \\x1f.
"""

import csv
import io
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = ["TDO:ToDo", "TDO:Category", "TDO:Priority", "TDO:Notes"]
NUMBERS = {"TDO:Done", "TDO:Priority", "TDO:CompletionDate", "TDO:CompletionTime"}  # empty stores 0
# Bytes a field holds; the fixed texts keep no trailing blanks, the memo keeps them.
WIDTHS = {"TDO:ToDo": 80, "TDO:Category": 20, "TDO:Notes": 4096}
FIXED = {"TDO:ToDo", "TDO:Category"}
ROWS = [
    ["Mow the lawn", "Home", 2, ""],                               # an empty last cell
    ["Pay the rent", "", "", ""],                                  # the first cell alone
    ['Call "Ann", then Bob', "Work", 1, "line one\r\nline two"],   # quotes, a comma, a line break
    ["Caf\u00e9 \u2615", "\u00c4rger", 5, "na\u00efve \U0001F600"],          # beyond 16 bits: a pair in UTF-16
]


def written(rows, **dialect):
    out = io.StringIO(newline="")
    csv.writer(out, **dialect).writerows(rows)
    return out.getvalue()


def cases():
    """(name, bytes) of every file."""
    yield "excel_crlf", written([HEADER] + ROWS).encode("utf-8")
    yield "excel_bom", written([HEADER] + ROWS).encode("utf-8-sig")
    yield "excel_utf16le", b"\xff\xfe" + written([HEADER] + ROWS).encode("utf-16-le")
    yield "excel_utf16be", b"\xfe\xff" + written([HEADER] + ROWS).encode("utf-16-be")
    yield "unicode_text_tabs", b"\xff\xfe" + written([HEADER] + ROWS, delimiter="\t").encode("utf-16-le")
    yield "short_rows", written([HEADER] + ROWS[:2] + [["Water the plants", "Home"], ["Only a text"]] + ROWS[2:]).encode("utf-8")
    lf_rows = [r[:3] + [r[3].replace("\r\n", "\n")] for r in ROWS]
    yield "excel_lf", written([HEADER] + lf_rows, lineterminator="\n").encode("utf-8")
    yield "empty_line", written([HEADER] + ROWS[:2] + [[]] + ROWS[2:] + [[]]).encode("utf-8")
    long_rows = [ROWS[0], ["Long note", "Home", 1, "n" * 5003], ROWS[2],
                 ["Cut inside a character", "Home", 3, "x" * 4095 + "\u00e9" + "y"]]
    yield "long_values", written([HEADER] + long_rows).encode("utf-8")
    data = os.path.join(HERE, "data")
    for name in sorted(os.listdir(data)):
        if name.endswith(".csv"):
            with open(os.path.join(data, name), "rb") as f:
                yield name[:-4], f.read()


def stored(name, value):
    """A value as its field keeps it, and its size in bytes when it is longer than the field's room
    (else 0)."""
    if name in FIXED:
        value = value.rstrip(" ")
    width = WIDTHS.get(name)
    raw = value.encode("utf-8")
    if width is None or len(raw) <= width:
        return value, 0
    return value, len(raw)


def expected(data):
    """What the import must make of a file: (short, stop, left, hint, records, left_out), left_out
    being (count of rows left out, the first as the closing message names it or "")."""
    text = data.decode("utf-16") if data[:2] in (b"\xff\xfe", b"\xfe\xff") else data.decode("utf-8-sig")
    reader = csv.reader(io.StringIO(text, newline=""))
    rows, starts, stop, end = [], [], 0, 0
    for row in reader:
        if not row:
            stop = reader.line_num
            break
        rows.append(row)
        starts.append(end + 1)
        end = reader.line_num
    left = 0
    if stop:
        left = sum(1 for line in text.splitlines()[stop:] if line.strip(" \t"))
    header, body = rows[0], rows[1:]
    hint = len(header) == 1 and (";" in header[0] or "\t" in header[0])
    records, short, left_out, first = [], 0, 0, ""
    for row, line in zip(body, starts[1:]):
        if hint:  # one column, given to the to-do's text by the test
            records.append({"TDO:ToDo": row[0]})
            continue
        rec, over = {}, ""
        for i, name in enumerate(header):
            value = row[i] if i < len(row) else ""
            kept, size = stored(name, value)
            if size and not over:
                over = "line %d, %s (%d bytes, room %d)" % (line, name, size, WIDTHS[name])
            rec[name] = (value or "0") if name in NUMBERS else kept
        if over:  # left out whole
            left_out += 1
            first = first or over
            continue
        # A row's empty last cells are written as nothing after its last commas: the row is whole.
        if len(row) < len(header):
            short += 1
        records.append(rec)
    return short, stop, left, hint, records, (left_out, first)


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, data in cases():
        with open(os.path.join(out, name + ".csv"), "wb") as f:
            f.write(data)
        short, stop, left, hint, records, cuts = expected(data)
        want = "%d %d %d %d %d\n" % (short, stop, left, int(hint), cuts[0])
        want += "\x1e".join("\x1f".join("%s=%s" % kv for kv in r.items()) for r in records)
        with open(os.path.join(out, name + ".want"), "wb") as f:
            f.write(want.encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1])
