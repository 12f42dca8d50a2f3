// The strict UTF-8 check of the fetched feed body.
#ifndef IMPORTER_FEED_UTF8_H_
#define IMPORTER_FEED_UTF8_H_

#include <string_view>

namespace feed {

// Returns the text of `body`: the same bytes, unchanged. A byte-order mark at
// the start stays in the text as the character U+FEFF (the parse removes it).
// No copy is made; the view lives as long as `body`.
// Throws ImportError("No mapping for the Unicode character exists in the target
// multi-byte code page") when any sequence is not valid UTF-8 (overlong forms,
// surrogates, code points above U+10FFFF, truncated or stray bytes).
std::string_view ValidateUtf8(std::string_view body);

}  // namespace feed

#endif  // IMPORTER_FEED_UTF8_H_
