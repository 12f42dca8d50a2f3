/*
 * Scans a statement text once, remembering which quote is open so that colons inside literals or
 * quoted names are never taken as markers; each marker ends the current piece and records its
 * name.
 */
#include "erp/parameter_markers.h"

namespace erp {

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

MarkedText SplitAtMarkers(std::string_view text, bool backslash_escapes) {
  MarkedText result;
  // A piece is the text between two markers, so only the places where
  // markers begin and end need finding.
  size_t piece_start = 0;
  char quote = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (quote != 0) {
      ++i;
      if (c == '\\' && backslash_escapes && quote != '`' && i < n) {
        ++i;
      } else if (c == quote) {
        // A doubled quote, as in 'it''s', stays inside; a lone one closes it.
        if (i < n && text[i] == quote) {
          ++i;
        } else {
          quote = 0;
        }
      }
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      ++i;
      continue;
    }
    // A colon before a non-word character stays plain text.
    if (c == ':' && i + 1 < n && IsWordChar(text[i + 1])) {
      size_t end = i + 1;
      while (end < n && IsWordChar(text[end])) ++end;
      result.pieces.emplace_back(text.substr(piece_start, i - piece_start));
      result.names.emplace_back(text.substr(i + 1, end - i - 1));
      i = piece_start = end;
      continue;
    }
    ++i;
  }
  // The last piece, possibly empty, makes one piece more than markers.
  result.pieces.emplace_back(text.substr(piece_start));
  return result;
}

}  // namespace erp
