"""The version-1 files that several tests share: small files at the edges
of the format, each with the values the reader must take from it; numbers
that do not parse; and one generator of random version-1 files.

Every edge case starts from a well-formed 63-line file whose lines all hold
different values, changes a little of it, and says what the record must then
hold. Because the values differ from line to line, an item read from the
wrong line shows up as a wrong field.
"""

import v2_record
from v2_record import base_lines, base_values, changed, dos_file, inserted


def values_with(changes):
    """The base values with some of them replaced: {line: value as read}."""
    values = base_values()
    for line, value in changes.items():
        values[line - 1] = value
    return values


def values_up_to(last_line, changes=None):
    """The base values of lines 1 to `last_line` (some replaced: {line: value}),
    and for every later item what the end of data gives: empty texts and zeros."""
    values = values_with(changes or {})
    return values[:last_line] + v2_record.v1_defaults()[last_line:]


def truncated(last_line):
    return dos_file(base_lines()[:last_line])


LETTERS = bytes(range(ord("A"), ord("Z") + 1))


def pattern(length):
    """A text whose every 26 bytes differ, so a cut in the wrong place shows."""
    return (LETTERS * (length // 26 + 1))[:length]


# The program reads the file 128 KiB at a time.
READ_SIZE = 128 * 1024


def straddling_number():
    # Line 1 is long enough that the number on line 3 starts two bytes before
    # the end of the first read and ends in the second one.
    lines = base_lines()
    lines[0] = b"x" * (READ_SIZE - 2 - 4 - len(lines[1]))
    data = dos_file(lines)
    assert data[READ_SIZE - 2:READ_SIZE + 2] == b"3003"
    return data


def straddling_line_end():
    # The CR of line 1 is the last byte of the first read, its LF the first
    # byte of the next one.
    lines = base_lines()
    lines[0] = b"y" * (READ_SIZE - 1)
    data = dos_file(lines)
    assert data[READ_SIZE - 1:READ_SIZE + 1] == b"\r\n"
    return data


def lf_only_file():
    return dos_file(base_lines(), end=b"\n")


# (name, file, values the reader must take line by line, fields set directly)
# The last column states a narrowed result in the record's own terms where
# that is the point of the case: {(field, index): stored value}.
CASES = [
    ("well formed", dos_file(base_lines()), base_values(), {}),

    # A blank line where a number is due is passed over like a space, so the
    # number comes from the next line and every later item one line further
    # down: the values are those of the base file.
    ("empty line before the number of line 3", inserted(3, [b""]), base_values(), {}),
    ("blanks and tabs on a line before line 16", inserted(16, [b" \t  \t"]), base_values(), {}),
    ("three empty lines before the flag of line 29", inserted(29, [b"", b"", b""]), base_values(), {}),
    ("empty line before line 62, the last number", inserted(62, [b""]), base_values(), {}),

    # After a number the rest of its line is passed over.
    ("12 followed by words", changed({3: b"12 apples and pears"}), values_with({3: 12}), {}),
    ("12 followed by a tab and words", changed({62: b"12\tmore words 99"}), values_with({62: 12}), {}),
    ("number with blanks around it", changed({17: b"  \t$1F  "}), values_with({17: 31}), {}),

    # Flags: 1 when the low 16 bits are not all zero.
    ("flag lines", changed({29: b"65536", 36: b"-1", 43: b"0", 50: b"65537", 57: b"$10000"}),
     values_with({29: 65536, 36: -1, 43: 0, 50: 65537, 57: 0x10000}),
     {("SlotFlag", 1): 0, ("SlotFlag", 2): 1, ("SlotFlag", 3): 0, ("SlotFlag", 4): 1, ("SlotFlag", 5): 0}),
    # 8-bit numbers keep their low 8 bits.
    ("8-bit lines", changed({7: b"300", 8: b"$FF", 18: b"-1", 61: b"256", 62: b"-$1"}),
     values_with({7: 300, 8: 255, 18: -1, 61: 256, 62: -1}),
     {("Byte07", 1): 44, ("Byte08", 1): 255, ("Byte18", 1): 255, ("SlotByte1", 5): 0, ("SlotByte2", 5): 255}),
    # 16-bit numbers keep their low 16 bits, least significant byte first.
    ("16-bit lines", changed({3: b"-1", 4: b"65536", 5: b"70000", 6: b"-32768", 16: b"$7FFFFFFF",
                              17: b"-2147483648", 60: b"2147483647"}),
     values_with({3: -1, 4: 65536, 5: 70000, 6: -32768, 16: 0x7FFFFFFF, 17: -2147483648, 60: 2147483647}),
     {("Number03", 1): 0xFFFF, ("Number04", 1): 0, ("Number05", 1): 4464, ("Number06", 1): 0x8000,
      ("Number16", 1): 0xFFFF, ("Number17", 1): 0, ("SlotNumber3", 5): 0xFFFF}),

    # Texts: the line as it stands, at most 255 bytes of it.
    ("300-byte text line", changed({1: pattern(300)}), values_with({1: pattern(255)}), {}),
    ("255 and 256-byte text lines", changed({9: pattern(255), 63: pattern(256)}),
     values_with({9: pattern(255), 63: pattern(255)}), {}),
    ("leading and trailing blanks and tabs kept", changed({2: b"   ", 24: b" \t +++ \t ", 56: b"\tBackup  "}),
     values_with({2: b"   ", 24: b" \t +++ \t ", 56: b"\tBackup  "}), {}),
    ("control bytes, bytes above 127 and a lone LF kept",
     changed({20: b"\x00\x01\x7f\x80\xe9\xff", 21: b"a\nb\x1b[0m"}),
     values_with({20: b"\x00\x01\x7f\x80\xe9\xff", 21: b"a\nb\x1b[0m"}), {}),
    ("a text line that looks like a number", changed({1: b"12apples", 2: b"  -5"}),
     values_with({1: b"12apples", 2: b"  -5"}), {}),

    # A byte 26 ends the data: what follows it is never read.
    ("byte 26 inside the text of line 20", changed({20: b"AT\x1aZ"}), values_up_to(20, {20: b"AT"}), {}),
    ("byte 26 right after the number of line 23", changed({23: b"30\x1a99"}),
     values_up_to(23, {23: 30}), {}),
    ("byte 26 before the number of line 16", changed({16: b"\x1a1200"}), values_up_to(15), {}),
    ("byte 26 as the whole file", b"\x1a" + dos_file(base_lines()), v2_record.v1_defaults(), {}),

    # A file that ends early: every later text empty, every later number 0.
    ("file ends after line 30", truncated(30), values_up_to(30), {}),
    ("file ends in line 40 with no line end", truncated(40)[:-2], values_up_to(40), {}),
    ("file ends with blanks where the number of line 3 is due", dos_file(base_lines()[:2]) + b"\r\n \t\r\n",
     values_up_to(2), {}),
    ("empty file", b"", v2_record.v1_defaults(), {}),

    # A 64th line and anything after it is never looked at, even a number
    # that would not parse.
    ("64th line and more ignored", dos_file(base_lines() + [b"a 64th line", b"12apples", b"\x1a"]),
     base_values(), {}),

    # Line ends: CR alone ends a line, LF alone does not. A file with LF line
    # ends is therefore one long line: line 1 takes its first 255 bytes, the
    # rest of it is passed over, and every later item finds the end of data.
    ("CR-only line ends", dos_file(base_lines(), end=b"\r"), base_values(), {}),
    ("LF-only line ends", lf_only_file(), [lf_only_file()[:255]] + v2_record.v1_defaults()[1:], {}),

    # Nothing depends on where a read from the file ends.
    ("number split over two reads", straddling_number(), values_with({1: b"x" * 255}), {}),
    ("CR and LF split over two reads", straddling_line_end(), values_with({1: b"y" * 255}), {}),
]


def bad_after_blank_line():
    lines = base_lines()
    lines[15] = b"12apples"
    lines[15:15] = [b""]
    return dos_file(lines)


# Numbers that do not parse: (name, file, item that stops the run). The
# location counts items, which are lines as long as no blank line was passed
# over on the way.
BAD_NUMBERS = [
    ("12apples on line 3", changed({3: b"12apples"}), 3),
    ("12apples on the flag of line 29", changed({29: b"12apples"}), 29),
    ("1.5 on line 58", changed({58: b"1.5"}), 58),
    ("$ alone on line 62", changed({62: b"$"}), 62),
    ("too large for 32 bits on line 16", changed({16: b"2147483648"}), 16),
    ("12apples for item 16, on the 17th line after an empty one", bad_after_blank_line(), 16),
]


# Number tokens the reader takes, and some it refuses: in both bases, signed,
# with leading zeros, with words after them, at the edges of 32 bits.
NUMBER_TOKENS = [b"0", b"42", b"+42", b"-0", b"$1f", b"-$10", b"65536", b"-1", b"300", b"$FF", b"2147483647",
                 b"-2147483648", b"$FFFFFFFF", b"$0FFFFFFFF", b"0" * 40 + b"7", b"12 apples", b"4 2", b"\t 7 \t"]
BAD_TOKENS = [b"12apples", b"42abc", b"--5", b"-", b"$", b"$G", b"1.5", b"1,000", b"2147483648", b"$100000000"]
LINE_ENDS = [b"\r\n"] * 12 + [b"\r", b"\n\r\n"]


def number_form(rng):
    """A number line in one of the forms the reader meets, of a value drawn
    from the edges of 16 and 32 bits or from anywhere between."""
    value = rng.choice([0, 1, -1, 255, 256, 0x1234, -0x1234, 32767, -32768, 65535, 65536, 0x7FFFFFFF,
                        -0x80000000, rng.randint(-2**31, 2**31 - 1)])
    form = rng.randrange(6)
    if form == 0:
        token = b"%d" % value
    elif form == 1:
        token = b"$%X" % (value & 0xFFFFFFFF)
    elif form == 2:
        token = b"-$%x" % (abs(value) & 0xFFFFFFFF)
    elif form == 3:
        token = b"+%d" % abs(value)
    elif form == 4:
        token = b"%d" % value + rng.choice([b" words", b"\ttab", b"  9"])
    else:
        token = b"0" * rng.randrange(1, 40) + b"%d" % abs(value)
    return b" " * rng.randrange(3) + token


def generated_file(rng, bad_line=None, texts=b"abcXYZ 019\t\n\x00\x7f\xe9", mangled=True):
    """A random version-1 file from `rng`: texts of the bytes in `texts` (None:
    every byte but CR and 26), number tokens good and bad, blank lines before
    numbers. With `bad_line`, that line's number does not parse; without it,
    one file in three may hold a bad token somewhere. `mangled` adds the odd
    shapes: other line ends, lines past the 63rd, a file cut short, a byte 26
    somewhere."""
    alphabet = [b for b in range(256) if b not in (13, 26)] if texts is None else list(texts)
    bad = bad_line is None and mangled and rng.random() < 0.3
    out = []
    extra = rng.randrange(3) if mangled else 0
    for line in range(1, v2_record.V1_LINE_COUNT + 1 + extra):
        kind = v2_record.v1_kind(line) if line <= v2_record.V1_LINE_COUNT else v2_record.TEXT
        if kind == v2_record.TEXT:
            length = rng.choice([0, 1, 5, 30, 254, 255, 256, 300])
            text = bytes(rng.choice(alphabet) for _ in range(length))
        elif line == bad_line:
            text = rng.choice(BAD_TOKENS)
        else:
            if bad and rng.random() < 0.05:
                text = rng.choice(BAD_TOKENS)
            else:
                text = rng.choice(NUMBER_TOKENS) if rng.random() < 0.5 else number_form(rng)
            # Blank lines before a number are passed over like blanks.
            if rng.random() < 0.05:
                text = rng.choice([b"\r\n", b"  \r\n", b"\r\n\t\r\n"]) + text
        out.append(text + (rng.choice(LINE_ENDS) if mangled else b"\r\n"))
    data = b"".join(out)
    if mangled and rng.random() < 0.1:
        data = data[:rng.randrange(len(data))]
    if mangled and rng.random() < 0.1:
        at = rng.randrange(len(data) + 1)
        data = data[:at] + b"\x1a" + data[at:]
    return data
