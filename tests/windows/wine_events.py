#!/usr/bin/python3
"""Prints the Event Log records a Windows program wrote under Wine, read from
its standard error with Wine's eventlog debug channel on (wine-run's
WINE_RUN_DEBUG=err+eventlog,trace+eventlog): Wine writes each string of a
record there, an Error record's on its err level, an Information record's on
its trace level. One line per string, "error TEXT" or "information TEXT"
(TEXT decoded from Wine's escapes, in UTF-8); Wine keeps only about the first
290 characters of a long string, and such a TEXT ends in "[...]".

  wine_events.py STDERR_FILE
"""
import re
import sys

LINE = re.compile(r'^[0-9a-f]+:(err|warn|trace):eventlog:ReportEventW (L".*)$')
KINDS = {"err": "error", "warn": "warning", "trace": "information"}
SIMPLE = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def decode(quoted):
    """Returns the text of Wine's L"..." form (debugstr_w), and whether Wine
    cut it short."""
    units, at = [], 2  # past L"
    while quoted[at] != '"':
        char = quoted[at]
        if char != "\\":
            units.append(ord(char))
            at += 1
        elif quoted[at + 1] in SIMPLE:
            units.append(ord(SIMPLE[quoted[at + 1]]))
            at += 2
        else:  # \hhhh: one UTF-16 unit
            units.append(int(quoted[at + 1: at + 5], 16))
            at += 5
    text = b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le", "surrogatepass")
    return text, quoted[at + 1:].startswith("...")


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8", errors="replace") as stream:
        for line in stream:
            match = LINE.match(line.rstrip("\n"))
            if match:
                text, cut = decode(match.group(2))
                print(KINDS[match.group(1)], text + (" [...]" if cut else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
