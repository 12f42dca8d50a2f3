// Parameter markers of a statement text: a colon followed by a word of
// letters, digits and underscores, outside every quoted literal or name.
#ifndef IMPORTER_ERP_PARAMETER_MARKERS_H_
#define IMPORTER_ERP_PARAMETER_MARKERS_H_

#include <string>
#include <string_view>
#include <vector>

namespace erp {

// A statement text split at its markers: pieces[0], then marker 0, then
// pieces[1], ... Joining the pieces with ":" + name between them gives the
// text back. There is always one piece more than there are markers.
struct MarkedText {
  std::vector<std::string> pieces;
  std::vector<std::string> names;  // marker names without the colon, in text order
};

// Returns `text` split at its parameter markers. Quoted literals ('...',
// "...") and quoted names (`...`) are skipped the way the server reads them:
// a doubled quote stays inside, and so does a quote after a backslash in a
// literal when `backslash_escapes` (the server's default SQL mode). A literal
// left open runs to the end of the text. Never fails.
MarkedText SplitAtMarkers(std::string_view text, bool backslash_escapes);

}  // namespace erp

#endif  // IMPORTER_ERP_PARAMETER_MARKERS_H_
