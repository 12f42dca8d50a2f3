#include "erp/parameter_markers.h"

namespace erp {

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

MarkedText SplitAtMarkers(std::string_view text, bool backslash_escapes) {
  MarkedText result;
  std::string piece;
  char quote = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (quote != 0) {
      piece += c;
      ++i;
      if (c == '\\' && backslash_escapes && quote != '`' && i < n) {
        piece += text[i++];
      } else if (c == quote) {
        if (i < n && text[i] == quote) {
          piece += text[i++];
        } else {
          quote = 0;
        }
      }
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      piece += c;
      ++i;
      continue;
    }
    if (c == ':' && i + 1 < n && IsWordChar(text[i + 1])) {
      size_t end = i + 1;
      while (end < n && IsWordChar(text[end])) ++end;
      result.pieces.push_back(std::move(piece));
      piece.clear();
      result.names.emplace_back(text.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    piece += c;
    ++i;
  }
  result.pieces.push_back(std::move(piece));
  return result;
}

}  // namespace erp
