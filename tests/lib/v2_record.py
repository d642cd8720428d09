"""The version-2 file as the tests expect it, built from field values.

This is a second, independent description of the record: the layout table
below is written out from the documented file format, not taken from the
program, so a wrong offset or a wrong narrowing in the program shows up as a
difference in the bytes.

A version-2 file is one packed record of 5442 bytes. Texts are a length byte
followed by up to 255 characters; the bytes after a text's characters are
written as zero by this program, as is the one byte at 2578 that no version-1
line feeds. 16-bit numbers are little-endian.
"""

import harness

TEXT_SIZE = 256
MAX_TEXT = 255

TEXT = "text"
WORD = "16-bit"
BYTE = "8-bit"
FLAG = "flag"

_SIZES = {TEXT: TEXT_SIZE, WORD: 2, BYTE: 1, FLAG: 1}

# (offset, field, kind, count): the whole record in file order. Arrays hold
# `count` elements back to back.
LAYOUT = [
    (0, "Text09", TEXT, 1),
    (256, "Number03", WORD, 1),
    (258, "Number04", WORD, 1),
    (260, "Number05", WORD, 1),
    (262, "Number06", WORD, 1),
    (264, "Byte07", BYTE, 1),
    (265, "Byte08", BYTE, 1),
    (266, "Text01", TEXT, 1),
    (522, "Text02", TEXT, 1),
    (778, "Text20", TEXT, 1),
    (1034, "Text21", TEXT, 1),
    (1290, "Text24", TEXT, 1),
    (1546, "Text25", TEXT, 1),
    (1802, "Text26", TEXT, 1),
    (2058, "Text27", TEXT, 1),
    (2314, "Text63", TEXT, 1),
    (2570, "Number16", WORD, 1),
    (2572, "Number17", WORD, 1),
    (2574, "Byte18", BYTE, 1),
    (2575, "Byte19", BYTE, 1),
    (2576, "Byte22", BYTE, 1),
    (2577, "Byte23", BYTE, 1),
    (2578, "ExtraByte", BYTE, 1),
    (2579, "TextList", TEXT, 6),
    (4115, "SlotText", TEXT, 5),
    (5395, "SlotNumber1", WORD, 5),
    (5405, "SlotFlag", FLAG, 5),
    (5410, "SlotNumber2", WORD, 5),
    (5420, "SlotNumber3", WORD, 5),
    (5430, "SlotByte1", BYTE, 5),
    (5435, "SlotByte2", BYTE, 5),
    (5440, "NewFlag1", FLAG, 1),
    (5441, "NewFlag2", FLAG, 1),
]


def _check_layout():
    # A typing slip in the table above would silently move every later field;
    # the record is packed, so each field must start where the last one ended.
    at = 0
    for offset, name, kind, count in LAYOUT:
        assert offset == at, f"{name} at {offset}, expected {at}"
        at += _SIZES[kind] * count
    assert at == harness.RECORD_SIZE, at


_check_layout()

_FIELDS = {name: (offset, kind, count) for offset, name, kind, count in LAYOUT}


def field_offset(name, index=1):
    """Where element `index` (from 1) of field `name` starts in the file."""
    offset, kind, count = _FIELDS[name]
    assert 1 <= index <= count
    return offset + (index - 1) * _SIZES[kind]


def low16(n):
    return n & 0xFFFF


def low8(n):
    return n & 0xFF


def flag(n):
    return 1 if n & 0xFFFF else 0


def empty_fields():
    """Every field of a fresh record: texts empty, numbers zero."""
    fields = {}
    for _, name, kind, count in LAYOUT:
        blank = b"" if kind == TEXT else 0
        fields[name] = [blank] * count if count > 1 else blank
    return fields


def _encode(kind, value):
    if kind == TEXT:
        assert isinstance(value, bytes) and len(value) <= MAX_TEXT, value
        return bytes([len(value)]) + value + bytes(MAX_TEXT - len(value))
    if kind == WORD:
        assert 0 <= value <= 0xFFFF, value
        return bytes([value & 0xFF, value >> 8])
    if kind == FLAG:
        assert value in (0, 1), value
        return bytes([value])
    assert 0 <= value <= 0xFF, value
    return bytes([value])


def build(fields):
    """The bytes of a version-2 file holding `fields` (already narrowed).

    The two version-2 flags are always 1 in a written file, whatever `fields`
    holds, and the byte without a version-1 source is 0."""
    fields = dict(fields)
    fields["NewFlag1"] = 1
    fields["NewFlag2"] = 1
    fields["ExtraByte"] = 0
    out = bytearray()
    for offset, name, kind, count in LAYOUT:
        assert len(out) == offset
        values = fields[name] if count > 1 else [fields[name]]
        assert len(values) == count, name
        for value in values:
            out += _encode(kind, value)
    assert len(out) == harness.RECORD_SIZE
    return bytes(out)


# What each line of a version-1 file is: (field, index from 1, kind). Kind
# TEXT is a text line; every other kind is a number line narrowed to it.
def _v1_lines():
    lines = [
        ("Text01", 1, TEXT),
        ("Text02", 1, TEXT),
        ("Number03", 1, WORD),
        ("Number04", 1, WORD),
        ("Number05", 1, WORD),
        ("Number06", 1, WORD),
        ("Byte07", 1, BYTE),
        ("Byte08", 1, BYTE),
        ("Text09", 1, TEXT),
    ]
    lines += [("TextList", k, TEXT) for k in range(1, 7)]  # lines 10 to 15
    lines += [
        ("Number16", 1, WORD),
        ("Number17", 1, WORD),
        ("Byte18", 1, BYTE),
        ("Byte19", 1, BYTE),
        ("Text20", 1, TEXT),
        ("Text21", 1, TEXT),
        ("Byte22", 1, BYTE),
        ("Byte23", 1, BYTE),
        ("Text24", 1, TEXT),
        ("Text25", 1, TEXT),
        ("Text26", 1, TEXT),
        ("Text27", 1, TEXT),
    ]
    for k in range(1, 6):  # lines 28 to 62, one slot of seven lines each
        lines += [
            ("SlotText", k, TEXT),
            ("SlotFlag", k, FLAG),
            ("SlotNumber1", k, WORD),
            ("SlotNumber2", k, WORD),
            ("SlotNumber3", k, WORD),
            ("SlotByte1", k, BYTE),
            ("SlotByte2", k, BYTE),
        ]
    lines.append(("Text63", 1, TEXT))
    assert len(lines) == 63
    return lines


V1_LINES = _v1_lines()
V1_LINE_COUNT = len(V1_LINES)


def v1_kind(line):
    """The kind of version-1 line `line` (from 1)."""
    return V1_LINES[line - 1][2]


def v1_defaults():
    """The 63 values a version-1 file gives when it holds nothing: empty texts, zeros."""
    return [b"" if kind == TEXT else 0 for _, _, kind in V1_LINES]


_NARROW = {WORD: low16, BYTE: low8, FLAG: flag}


def fields_from_v1(values):
    """The record fields the 63 version-1 values give, line by line: texts as
    read (at most 255 bytes of them), numbers narrowed to their field."""
    assert len(values) == V1_LINE_COUNT
    fields = empty_fields()
    for (name, index, kind), value in zip(V1_LINES, values):
        stored = value if kind == TEXT else _NARROW[kind](value)
        if kind == TEXT:
            assert isinstance(value, bytes) and len(value) <= MAX_TEXT, (name, value)
        if _FIELDS[name][2] > 1:
            fields[name][index - 1] = stored
        else:
            fields[name] = stored
    return fields


def record_from_v1(values):
    """The whole version-2 file that the 63 version-1 values must give."""
    return build(fields_from_v1(values))


# The shipped sample "voskel.cfg", line by line, as the version-1 reader
# takes it: texts exactly as they stand, numbers as the values they spell.
SAMPLE_VALUES = [
    b"Jane Example",             # 1
    b"Example Widgets Ltd.",     # 2
    2400,                        # 3
    8,                           # 4
    1,                           # 5
    -1,                          # 6
    15,                          # 7
    1,                           # 8
    b"C:\\VOSKEL\\DATA",         # 9
    b"C:\\VOSKEL\\INBOX",        # 10
    b"C:\\VOSKEL\\OUTBOX",       # 11
    b"C:\\VOSKEL\\LOGS",         # 12
    b"C:\\VOSKEL\\TEMP",         # 13
    b"A:\\",                     # 14
    b"C:\\DOS",                  # 15
    1200,                        # 16
    0x3F8,                       # 17: "$3F8"
    4,                           # 18
    7,                           # 19
    b"ATZ",                      # 20
    b"ATDT",                     # 21
    3,                           # 22
    30,                          # 23
    b"+++",                      # 24
    b"ATH0",                     # 25
    b"NO CARRIER",               # 26
    b"CONNECT",                  # 27
    b"Head office",              # 28: slot 1
    1,                           # 29
    9600,                        # 30
    100,                         # 31
    30000,                       # 32
    2,                           # 33
    5,                           # 34
    b"Warehouse",                # 35: slot 2
    1,                           # 36
    2400,                        # 37
    200,                         # 38
    -2,                          # 39
    1,                           # 40
    3,                           # 41
    b"  Night line  ",           # 42: slot 3, blanks kept on both sides
    0,                           # 43
    1200,                        # 44
    300,                         # 45
    0,                           # 46
    0,                           # 47
    0,                           # 48
    b"",                         # 49: slot 4, an empty line
    0,                           # 50
    0,                           # 51
    0,                           # 52
    0,                           # 53
    0,                           # 54
    0,                           # 55
    b"Backup\tmodem",            # 56: slot 5
    0x1,                         # 57: "$1"
    0xFFFF,                      # 58: "$FFFF"
    65535,                       # 59
    -32768,                      # 60
    255,                         # 61
    0x10,                        # 62: "$10"
    b"End of settings",          # 63
]

SAMPLE_RECORD = record_from_v1(SAMPLE_VALUES)

# The sample with another first line, and its record: where a run reads one
# of two version-1 files, the record it wrote tells which.
OTHER_SAMPLE = harness.sample_bytes().replace(b"Jane Example", b"Jim Example", 1)
OTHER_RECORD = record_from_v1([b"Jim Example"] + SAMPLE_VALUES[1:])
assert OTHER_SAMPLE != harness.sample_bytes(), "the sample's first line is no longer Jane Example"


def field_at(offset):
    """The field, element and byte within it that file byte `offset` belongs to."""
    for start, name, kind, count in LAYOUT:
        size = _SIZES[kind]
        if start <= offset < start + size * count:
            index, within = divmod(offset - start, size)
            return f"{name}[{index + 1}]+{within}" if count > 1 else f"{name}+{within}"
    return f"beyond the record (byte {offset})"


def differences(written, expected):
    """A readable account of where `written` departs from `expected`, or ""."""
    if written == expected:
        return ""
    notes = []
    if len(written) != len(expected):
        notes.append(f"{len(written)} bytes written, {len(expected)} expected")
    for offset in range(min(len(written), len(expected))):
        if written[offset] != expected[offset]:
            notes.append(f"byte {offset} ({field_at(offset)}): {written[offset]}, expected {expected[offset]}")
            if len(notes) >= 12:
                notes.append("...")
                break
    return "; ".join(notes)


def assert_upgrades_to(test, data, expected):
    """Upgrading a "voskel.cfg" holding `data` finishes, with the closing lines
    and status 0, and leaves exactly `expected` as the only file."""
    with harness.scratch() as d:
        harness.put(d, harness.OLD, data)
        result = harness.run(d)
        test.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
        test.assertEqual(result.status, 0)
        files = harness.tree(d)
        test.assertEqual(sorted(files), [harness.NEW])
        written = files[harness.NEW]
        test.assertTrue(written == expected, differences(written, expected))


# A version-1 file for tests: 63 lines that all hold different values, so
# that an item read from the wrong line shows up as a wrong field.
def base_value(line):
    kind = v1_kind(line)
    if kind == TEXT:
        return b"text of line %02d" % line
    if kind == WORD:
        return 1000 * line + line  # both bytes in use: 3003 is 0x0BBB
    if kind == BYTE:
        return 100 + line
    return line  # a flag line: any value other than 0 sets the flag


def base_values():
    return [base_value(line) for line in range(1, V1_LINE_COUNT + 1)]


def base_lines():
    """The 63 lines of the base file, without line ends."""
    return [v if isinstance(v, bytes) else str(v).encode() for v in base_values()]


def dos_file(lines, end=b"\r\n"):
    return b"".join(line + end for line in lines)


def changed(changes):
    """The base file with some lines replaced: {line: content}."""
    lines = base_lines()
    for line, content in changes.items():
        lines[line - 1] = content
    return dos_file(lines)


def inserted(before, extra):
    """The base file with the lines `extra` put in before line `before`."""
    lines = base_lines()
    lines[before - 1:before - 1] = extra
    return dos_file(lines)
