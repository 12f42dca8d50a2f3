// Fuzz target for the parameter markers of a statement text, and for the text
// that results when every marker is replaced by a text literal escaped the way
// the connection escapes it.
//
// Input: the statement text, then the values, each read by FuzzedDataProvider
// (a text ends at a lone backslash, "\\" stands for one backslash); the last
// byte holds the flags (bit 0: the server reads backslash escapes; bit 1:
// values go between double quotes instead of single ones).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "erp/parameter_markers.h"
#include "fuzz_check.h"

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Returns, for every byte of `text`, whether it lies inside a quoted literal
// or name (its quotes included), read as the server reads them. `*open` is
// set when the text ends inside one.
std::vector<bool> InsideQuotes(std::string_view text, bool backslash_escapes, bool* open) {
  std::vector<bool> inside(text.size(), false);
  size_t i = 0;
  *open = false;
  while (i < text.size()) {
    const char quote = text[i];
    if (quote != '\'' && quote != '"' && quote != '`') {
      ++i;
      continue;
    }
    // Find the quote that closes this one: not doubled, not escaped.
    size_t j = i + 1;
    bool closed = false;
    while (j < text.size()) {
      if (text[j] == '\\' && backslash_escapes && quote != '`') {
        j += 2;
      } else if (text[j] == quote && j + 1 < text.size() && text[j + 1] == quote) {
        j += 2;
      } else if (text[j] == quote) {
        closed = true;
        break;
      } else {
        ++j;
      }
    }
    const size_t end = closed ? j + 1 : text.size();
    for (size_t k = i; k < end; ++k) inside[k] = true;
    if (!closed) *open = true;
    i = end;
  }
  return inside;
}

// Returns `value` as a literal between `quote`s, escaped as the connection
// escapes it: as mysql_real_escape_string does for utf8mb4 when backslashes
// escape (NUL, LF, CR, backslash, both quotes and Ctrl-Z get a backslash;
// UTF-8 never holds these bytes inside a multi-byte character), by doubling
// the quote when they do not.
std::string QuoteLikeConnection(std::string_view value, char quote, bool backslash_escapes) {
  std::string out(1, quote);
  for (char c : value) {
    if (!backslash_escapes) {
      out += c;
      if (c == quote) out += c;
      continue;
    }
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\x1a': out += "\\Z"; break;
      default: out += c;
    }
  }
  out += quote;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t flags = input.ConsumeIntegral<uint8_t>();
  const bool backslash_escapes = (flags & 1) != 0;
  const char value_quote = (flags & 2) != 0 ? '"' : '\'';
  const std::string text = input.ConsumeRandomLengthString();

  const erp::MarkedText marked = erp::SplitAtMarkers(text, backslash_escapes);
  FUZZ_CHECK(marked.pieces.size() == marked.names.size() + 1);

  // Joining the pieces with the markers gives the text back; every marker is
  // a whole word outside the literals, and every colon-word outside them is
  // a marker.
  bool text_open = false;
  const std::vector<bool> inside = InsideQuotes(text, backslash_escapes, &text_open);
  std::vector<bool> marker_at(text.size(), false);
  std::string joined = marked.pieces[0];
  for (size_t m = 0; m < marked.names.size(); ++m) {
    const std::string& name = marked.names[m];
    FUZZ_CHECK(!name.empty());
    for (char c : name) FUZZ_CHECK(IsWordChar(c));
    FUZZ_CHECK(marked.pieces[m + 1].empty() || !IsWordChar(marked.pieces[m + 1][0]));
    marker_at[joined.size()] = true;
    FUZZ_CHECK(!inside[joined.size()]);
    joined += ":" + name + marked.pieces[m + 1];
  }
  FUZZ_CHECK(joined == text);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ':' && IsWordChar(text[i + 1]) && !inside[i]) FUZZ_CHECK(marker_at[i]);
  }

  // Each marker replaced by a text literal: no marker appears, no character
  // of a value lies outside a literal, and a balanced text stays balanced.
  std::string rendered = marked.pieces[0];
  std::vector<std::pair<size_t, size_t>> value_spans;  // escaped bytes, quotes excluded
  for (size_t m = 0; m < marked.names.size(); ++m) {
    const std::string value = input.ConsumeRandomLengthString();
    const std::string literal = QuoteLikeConnection(value, value_quote, backslash_escapes);
    value_spans.emplace_back(rendered.size() + 1, literal.size() - 2);
    rendered += literal;
    rendered += marked.pieces[m + 1];
  }
  const erp::MarkedText again = erp::SplitAtMarkers(rendered, backslash_escapes);
  FUZZ_CHECK(again.names.empty());
  bool rendered_open = false;
  const std::vector<bool> rendered_inside =
      InsideQuotes(rendered, backslash_escapes, &rendered_open);
  FUZZ_CHECK(text_open || !rendered_open);
  for (const auto& [start, length] : value_spans) {
    for (size_t k = start; k < start + length; ++k) FUZZ_CHECK(rendered_inside[k]);
  }
  return 0;
}
