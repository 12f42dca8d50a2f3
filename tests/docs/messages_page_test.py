#!/usr/bin/env python3
"""Checks that docs/messages.md holds every text the programs can show.

The texts are read from the sources under src/: every string literal written
in words (two words or more, or one word where the line throws, names a check
or gives its result), as the compiler joins adjacent literals, leaving out
statements sent to the database and the few texts listed in NOT_SHOWN. A text
built from parts is compared by its fixed parts: each literal (and each part
of it around Qt's markers %1 ... %9) must appear on the page, whitespace
(line breaks included) counted as one blank.

Before that, the reading itself is checked: on a small fixture, and on a table
of texts known to be in the sources, so that a reading that finds nothing
cannot pass.

Usage: messages_page_test.py [SOURCE_ROOT]   (default: the repository)
"""

import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from cpp_literals import literals  # noqa: E402

# Literals that look like text but that no dialog, standard error or report
# shows, each with the reason.
NOT_SHOWN = {
    "importador de pedidos:": "the start of the import lock's name, seen by the database only",
    "Accept-Encoding: identity": "a header of the feed request",
    "Mozilla/3.0 (compatible; Indy Library)": "the feed request's User-Agent",
}

# Statements and parts of statements sent to the database server: their
# keywords all in capitals or all in small letters, so that a text such as
# "Start tag expected" or " do feed: " is not taken for one.
SQL = re.compile(r"\s*((SELECT|INSERT|UPDATE|DELETE|SET|SHOW|START TRANSACTION|DO|CREATE|"
                 r"CONCAT|AND|WHERE|UNION|ORDER BY)\b|(select|insert into|update \w+ set|"
                 r"delete from|concat|and|where|union|order by)\b)")

# A line on which a literal of one word is a text too: an error thrown, a
# check's name, its result.
ONE_WORD_CONTEXT = re.compile(r"ImportError\(|Guarded\(|\bsubject\b|\bresult\b")

WORD = re.compile(r"^[^\W\d_]{2,}(-[^\W\d_]+)*$")


def words(text):
    """Returns how many words of letters `text` holds (identifiers such as
    id_integracao or utf8mb4 are not words)."""
    count = 0
    for token in text.split():
        if WORD.match(token.strip(".,;:()\"'[]?!")):
            count += 1
    return count


def texts_of(path, source):
    """Returns (line, text) for each text of one source file."""
    lines = source.split("\n")
    found = []
    for line, text in literals(source):
        code = lines[line - 1]
        if code.lstrip().startswith("#include") or "static_assert" in code:
            continue
        if SQL.match(text) or text in NOT_SHOWN:
            continue
        n = words(text)
        if n >= 2 or (n == 1 and ONE_WORD_CONTEXT.search(code)):
            found.append((line, text))
    return found


def texts_under(root):
    """Returns (path, line, text) for every text of the sources under root/src."""
    found = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix in (".cpp", ".h"):
            for line, text in texts_of(path, path.read_text(encoding="utf-8")):
                found.append((path.relative_to(root), line, text))
    return found


def normalized(text):
    return " ".join(text.split())


def on_page(text, page):
    """True when each fixed part of `text` is on `page` (normalized): the
    parts between Qt's markers %1 ... %9, which the program fills in."""
    return all(normalized(part) in page for part in re.split(r"%[1-9]", text)
               if part.strip())


# The reading on a small fixture: comments, character literals, escapes,
# adjacent literals, raw strings and statements.
FIXTURE = r'''
#include "base/import_error.h"
// "a comment with words in quotes"
/* "another one" */
const char kQuote = '"';
void F() {
  throw base::ImportError("Primeira parte, "
                          "segunda parte: " + std::string("x") + "\"aspas\" e\tfim");
  q.Run("select codigo from pedido where id = " + code + " and evento = 1");
  q.Run("SET NAMES utf8mb4");
  Fail("Start tag expected", "elemento 3" " do feed: ");
  const char* raw = R"x(texto "cru" aqui)x";
  Guarded("Servidor", [] {});
  Use("Servidor");
  const char* path = "shell/run_log.h";
}
'''

FIXTURE_TEXTS = [
    "Primeira parte, segunda parte: ",
    '"aspas" e\tfim',
    "Start tag expected",
    "elemento 3 do feed: ",
    'texto "cru" aqui',
    "Servidor",
]

# Texts known to be in the sources, each from a different way of showing one:
# they must be read, or the reading is broken.
KNOWN = [
    ("src/import/import_run.cpp", "Erro ao importar dados do ecomerce.Erro: "),
    ("src/import/import_run.cpp",
     "Outra importação de pedidos está em andamento neste banco de dados. "
     "Uma nova tentativa será feita em seguida"),
    ("src/feed/http_client.cpp", "Resposta sem linha de status do servidor do ecommerce."),
    ("src/feed/utf8.h",
     "No mapping for the Unicode character exists in the target multi-byte code page"),
    ("src/erp/connection.cpp", "SQL Error: Not connected"),
    ("src/erp/unfinished_mark.cpp", " não cabe na coluna "),
    ("src/import/unfinished_orders.cpp", " ficou gravado pela metade e não pôde ser removido: "),
    ("src/check/installation_check.cpp", "a verificação falhou: "),
    ("src/check/installation_check.cpp", "Trava de importação"),
    ("src/check/report.cpp", "Resultado: nada impede a importação"),
    ("src/check/platform_advice_posix.cpp", "o importador confia só nas autoridades do arquivo "),
    ("src/verificar-importador.cpp", "verificar-importador: opção desconhecida: "),
    ("src/shell/qt_shell.cpp", "Pedidos importados: "),
]


def check_reading(root):
    """Returns the faults of the reading itself, as lines."""
    faults = []
    got = [text for _, text in texts_of(pathlib.Path("fixture.cpp"), FIXTURE)]
    if got != FIXTURE_TEXTS:
        faults.append(f"the fixture read as {got!r}, not {FIXTURE_TEXTS!r}")
    read = {(str(path), text) for path, _, text in texts_under(root)}
    for path, text in KNOWN:
        if (path, text) not in read:
            faults.append(f"{path}: the known text {text!r} was not read")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parents[2])
    faults = check_reading(root)
    if faults:
        print("The reading of the sources is broken:")
        print("\n".join("  " + f for f in faults))
        return 1

    page_path = root / "docs" / "messages.md"
    page = normalized(page_path.read_text(encoding="utf-8").replace("\\|", "|"))
    texts = texts_under(root)
    missing = [(path, line, text) for path, line, text in texts
               if not on_page(text, page)]
    distinct = {normalized(text) for _, _, text in texts}
    print(f"{len(texts)} texts ({len(distinct)} distinct) read from {root / 'src'}; "
          f"{len(texts) - len(missing)} found on {page_path.relative_to(root)}")
    if missing:
        print(f"Missing from {page_path.relative_to(root)} (add each, with what it means "
              "and what to do):")
        for path, line, text in missing:
            print(f"  {path}:{line}: {normalized(text)!r}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
