// Fuzz target for the feed path: body bytes, read in pieces as they arrive
// from the network -> strict UTF-8 check and XML parse as they come -> every
// node read through the element access the import uses. Anything may be
// refused with ImportError; nothing may crash, leak or hang.
//
// The body is parsed three times: whole, in pieces of sizes drawn from a
// generator seeded by the input (so that every input is cut the same way
// each time), and as a fetch that fails part of the way. The cut must change
// nothing: the same tree or the same message. The failed fetch must fail
// with its own message, whatever the bytes before it held.
//
// What is read is compared with a reference: libxml2's own document tree of
// the same text (after the one byte-order mark that the parse removes),
// parsed with the same settings, its text and CDATA nodes of white space only
// left out. Both must accept or refuse the same texts (but
// for a document type declaration or a NUL byte, which only the feed tree
// refuses), and the trees must read the same node by node.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/import_error.h"
#include "feed/body_reader.h"
#include "feed/utf8.h"
#include "feed/xml_document.h"
#include "fuzz_check.h"
#include "support/arriving_body.h"

namespace {

// Returns true when `s` is well-formed UTF-8, decoding it code point by code
// point: no overlong form, no surrogate, nothing above U+10FFFF.
bool WellFormedUtf8(std::string_view s) {
  static const uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (s.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// --- The reference tree ----------------------------------------------------

struct ReferenceDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using ReferenceDoc = std::unique_ptr<xmlDoc, ReferenceDeleter>;

// Returns libxml2's tree of `text`, or null when libxml2 finds it not
// well-formed (namespaces included) or without a document element.
ReferenceDoc ReferenceParse(std::string_view text) {
  std::unique_ptr<xmlParserCtxt, ReferenceDeleter> ctxt(xmlNewParserCtxt());
  FUZZ_CHECK(ctxt != nullptr);
  const int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR |
                      XML_PARSE_NOWARNING;
  ReferenceDoc doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                     nullptr, "UTF-8", options));
  if (doc == nullptr || !ctxt->wellFormed || !ctxt->nsWellFormed ||
      xmlDocGetRootElement(doc.get()) == nullptr) {
    return nullptr;
  }
  return doc;
}

std::string_view View(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

bool IsTextLike(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == s.npos; }

// The child nodes the importer sees: all but text and CDATA of white space.
std::vector<const xmlNode*> ReferenceChildren(const xmlNode* node) {
  std::vector<const xmlNode*> children;
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (IsTextLike(c) && IsBlank(View(c->content))) continue;
    children.push_back(c);
  }
  return children;
}

std::string ReferenceName(const xmlNode* node) {
  switch (node->type) {
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_ELEMENT_NODE:
      if (node->ns != nullptr && node->ns->prefix != nullptr) {
        return std::string(View(node->ns->prefix)) + ":" + std::string(View(node->name));
      }
      return std::string(View(node->name));
    default:
      return std::string(View(node->name));
  }
}

// The first child element named `name` (or by its local name) in the node's
// namespace; null when there is none.
const xmlNode* ReferenceFind(const xmlNode* node, std::string_view name) {
  const xmlNs* ns = node->type == XML_ELEMENT_NODE ? node->ns : nullptr;
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (ns != nullptr && (c->ns == nullptr || !xmlStrEqual(c->ns->href, ns->href))) continue;
    if (View(c->name) == name || ReferenceName(c) == name) return c;
  }
  return nullptr;
}

// --- The comparison ---------------------------------------------------------

// Checks that `node` reads as `ref`: name, children and text, and below them
// when `deep`, the search by name too.
void Compare(const feed::XmlNode& node, const xmlNode* ref, bool deep) {
  FUZZ_CHECK(node);
  const std::string name = node.NodeName();
  FUZZ_CHECK(name == ReferenceName(ref));
  const std::vector<const xmlNode*> children = ReferenceChildren(ref);
  const int count = node.ChildCount();
  FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) == children.size());
  FUZZ_CHECK(!node.Child(-1));
  FUZZ_CHECK(!node.Child(count));

  const bool single_text = children.size() == 1 && IsTextLike(children[0]);
  try {
    const std::string text = node.Text();
    FUZZ_CHECK(children.empty() || single_text);
    FUZZ_CHECK(text == (single_text ? View(children[0]->content) : std::string_view()));
  } catch (const base::ImportError& e) {
    FUZZ_CHECK(!children.empty() && !single_text);
    FUZZ_CHECK(std::string(e.what()) ==
               "Element \"" + name + "\" does not contain a single text node");
  }

  if (deep) {
    // By the name the import uses, and by the names of the first children.
    std::vector<std::string> names = {"Codigo"};
    for (size_t i = 0; i < children.size() && i < 8; ++i) names.push_back(ReferenceName(children[i]));
    for (const std::string& wanted : names) {
      const feed::XmlNode found = node.FindNode(wanted);
      const xmlNode* expected = ReferenceFind(ref, wanted);
      FUZZ_CHECK(static_cast<bool>(found) == (expected != nullptr));
      if (expected != nullptr) Compare(found, expected, false);
    }
  }
  for (int i = 0; i < count; ++i) Compare(node.Child(i), children[i], deep);
}

// --- The body as it arrives ---------------------------------------------------

constexpr const char* kFetchFailure = "HTTP/1.1 502 Bad Gateway (after part of the body)";

// A body handed out in pieces of 1 to 9,000 bytes drawn from `seed`, mostly
// small, now and then a large one; the fetch fails once `fail_after` bytes
// were read, when that is set.
test_support::PiecesBody Arriving(std::string_view body, std::minstd_rand& random,
                                  size_t fail_after = test_support::PiecesBody::kNever) {
  return test_support::PiecesBody(
      body,
      [&random] {
        const size_t most = random() % 8 == 0 ? 9000 : 64;
        return 1 + random() % most;
      },
      fail_after, kFetchFailure);
}

// Returns the outcome of parsing `body` from `reader`: the tree or the
// message; a refused body leaves no tree.
std::string Outcome(feed::XmlDocument& document, feed::BodyReader& reader) {
  std::string outcome = test_support::ParseOutcome(document, reader);
  FUZZ_CHECK(!outcome.starts_with("error: ") || !document.DocumentElement());
  return outcome;
}

uint32_t Seed(std::string_view body) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : body) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string_view text = body;  // The text is the body, as UTF-8.
  const uint32_t seed = Seed(body);

  // A fetch that fails part of the way fails with its own message.
  feed::XmlDocument document;
  std::minstd_rand random(seed);
  auto failing = Arriving(body, random, size == 0 ? 0 : seed % size);
  FUZZ_CHECK(Outcome(document, failing) == std::string("error: ") + kFetchFailure);

  // Read as it arrives, in pieces: the same outcome as read whole. The whole
  // read comes last, so the document holds its tree.
  auto arriving = Arriving(body, random);
  const std::string in_pieces = Outcome(document, arriving);
  feed::TextReader whole_body(body);
  const std::string whole = Outcome(document, whole_body);
  FUZZ_CHECK(in_pieces == whole);

  if (!WellFormedUtf8(body)) {
    FUZZ_CHECK(whole == std::string("error: ") + feed::kNotUtf8Message);
    return 0;
  }
  const bool accepted = whole.rfind("error: ", 0) != 0;
  if (!accepted) {
    FUZZ_CHECK(whole.find("\r\nLine: ") != std::string::npos);
  }
  if (text.empty()) {
    FUZZ_CHECK(accepted && !document.DocumentElement());
    return 0;
  }

  // The parse removes one U+FEFF at the start. What is left is no document
  // when it is empty or starts with a second U+FEFF; libxml2 is not asked,
  // since reading from memory it would skip that second one as a mark.
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  std::string_view reference_text = text;
  if (reference_text.starts_with(kMark)) reference_text.remove_prefix(kMark.size());
  const bool no_document = reference_text.empty() || reference_text.starts_with(kMark);
  const ReferenceDoc reference = no_document ? nullptr : ReferenceParse(reference_text);
  if (!accepted) {
    // Only the feed tree refuses a document type declaration and NUL bytes.
    FUZZ_CHECK(reference == nullptr || reference->intSubset != nullptr ||
               reference_text.find('\0') != std::string_view::npos);
    return 0;
  }
  FUZZ_CHECK(reference != nullptr);
  FUZZ_CHECK(reference->intSubset == nullptr);
  Compare(document.DocumentElement(), xmlDocGetRootElement(reference.get()), true);

  // The next parse discards the tree.
  document.LoadFromXML("");
  FUZZ_CHECK(!document.DocumentElement());
  return 0;
}
