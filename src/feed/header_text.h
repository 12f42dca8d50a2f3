// The small text operations that reading HTTP header lines needs: header
// names and cookie attributes compare without regard to ASCII case, and
// values lose the blanks around them.
#ifndef IMPORTER_FEED_HEADER_TEXT_H_
#define IMPORTER_FEED_HEADER_TEXT_H_

#include <string>
#include <string_view>

namespace feed {

// Returns `c` with A-Z turned into a-z; every other byte unchanged.
inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns a copy of `s` with A-Z turned into a-z.
inline std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Returns true when `s` begins with `prefix`, compared without regard to
// ASCII case.
inline bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(s[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// Returns `s` without leading blanks and tabs and without trailing blanks,
// tabs, CR and LF. The view lives as long as `s`'s bytes.
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace feed

#endif  // IMPORTER_FEED_HEADER_TEXT_H_
