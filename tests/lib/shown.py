"""How the program shows a name from outside, as a test expects to see it:
printable ASCII and well-formed UTF-8 past the C1 controls as they are, but
for the characters that reorder or break a line or take no room, every other
byte escaped; quoted as a shell takes it back where it holds a blank, a
shell's special byte, or anything escaped ('a b', it'\\''s, 'a'$'\\x1b''b')."""

SHELL_SPECIAL = set(b" \t!\"#$&'()*;<>?[\\]^`{|}~")
INVISIBLE = [(0x200B, 0x200F), (0x202A, 0x202E), (0x2066, 0x2069), (0x2028, 0x2029), (0xFEFF, 0xFEFF)]


def _characters(name):
    """(the bytes of each character, whether it is shown as it is)."""
    at = 0
    while at < len(name):
        b = name[at]
        if 32 <= b < 127:
            yield name[at:at + 1], True
            at += 1
            continue
        n = 4 if 0xF0 <= b <= 0xF4 else 3 if b >= 0xE0 and b < 0xF0 else 2 if 0xC2 <= b < 0xE0 else 0
        try:
            value = ord(name[at:at + n].decode("utf-8")) if n else None
        except UnicodeDecodeError:
            value = None
        if value is None or value < 0xA0 or any(lo <= value <= hi for lo, hi in INVISIBLE):
            yield name[at:at + 1], False
            at += 1
        else:
            yield name[at:at + n], True
            at += n


def shown_name(name):
    """`name` (bytes or str) as the program shows a name."""
    if isinstance(name, str):
        name = name.encode()
    chars = list(_characters(name))
    if all(ok and not (len(c) == 1 and c[0] in SHELL_SPECIAL) for c, ok in chars):
        return name
    out, open_ = b"", False
    for c, ok in chars:
        if not ok or c == b"'":
            if open_:
                out += b"'"
            open_ = False
            out += b"$'\\x%02x'" % c[0] if not ok else b"\\'"
        else:
            if not open_:
                out += b"'"
            open_ = True
            out += c
    return out + (b"'" if open_ else b"")
