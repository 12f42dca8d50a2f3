"""Reads the string literals of C++ sources, as the compiler joins them."""

import re

_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "?": "?",
            "0": "\0", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def _unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif n in "01234567" and re.match(r"[0-7]{1,3}", body[i + 1:]).group(0) != "0":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(_ESCAPES.get(n, n))
            i += 2
    return "".join(out)


def literals(source):
    """Returns (line, text) for each string literal of `source` outside
    comments; adjacent literals (only blanks and comments between them) are
    joined into one, as the compiler joins them."""
    found = []  # (line, text, end offset)
    i, n, line = 0, len(source), 1
    last_end = None  # offset where the last literal ended, while only blanks follow
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            j = source.find("\n", i)
            i = n if j < 0 else j
            continue
        if source.startswith("/*", i):
            j = source.find("*/", i + 2)
            line += source.count("\n", i, j)
            i = j + 2
            continue
        if c == "\n":
            line += 1
            i += 1
            continue
        if c in " \t\r":
            i += 1
            continue
        if c == "'":
            m = re.compile(r"'(\\.|[^'\\])*'").match(source, i)
            i = m.end()
            last_end = None
            continue
        raw = re.compile(r'(?:u8|u|U|L)?R"([^(\s]*)\(').match(source, i)
        plain = re.compile(r'(?:u8|u|U|L)?"((?:\\.|[^"\\\n])*)"').match(source, i)
        if (raw or plain) and (i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")):
            if raw:
                end = source.index(")" + raw.group(1) + '"', raw.end())
                text, stop = source[raw.end():end], end + len(raw.group(1)) + 2
            else:
                text, stop = _unescape(plain.group(1)), plain.end()
            if last_end is not None and found:
                first_line, joined, _ = found[-1]
                found[-1] = (first_line, joined + text, stop)
            else:
                found.append((line, text, stop))
            line += source.count("\n", i, stop)
            i = stop
            last_end = stop
            continue
        last_end = None
        m = re.compile(r"[A-Za-z_0-9]+").match(source, i)
        i = m.end() if m else i + 1
    return [(ln, text) for ln, text, _ in found]
