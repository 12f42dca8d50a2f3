// The feed's XML tree over libxml2.
//
// Parsing never loads anything external and never expands an entity: a
// document type declaration stops the parser at once. After a successful
// parse every text or CDATA node that holds only white space is removed, so
// the libxml2 child list is exactly the list of child nodes the importer sees.
// Access by index goes through a per-parent vector built on first use and
// kept with the document, so walking 100,000 orders in turn stays linear.
#include "feed/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "feed/error.h"

namespace feed {
namespace {

// The children of the parents read by index, kept in the xmlDoc's _private
// field and freed with the document.
struct ChildCache {
  std::unordered_map<const xmlNode*, std::vector<xmlNode*>> children;
};

// What went wrong during one parse: the first error the parser reported, or
// the document type declaration we refused.
struct ParseState {
  bool failed = false;
  std::string reason;
  int line = 0;
};

void Record(ParseState* state, const char* reason, int line) {
  if (state->failed) return;
  state->failed = true;
  state->reason = reason != nullptr ? reason : "The document is not well-formed";
  while (!state->reason.empty() &&
         (state->reason.back() == '\n' || state->reason.back() == '\r' ||
          state->reason.back() == ' ')) {
    state->reason.pop_back();
  }
  state->line = line;
}

// Structured error handler: records the first error (warnings ignored) and
// keeps libxml2 from printing anything.
void OnParserError(void* user_data, xmlError* error) {
  auto* ctxt = static_cast<xmlParserCtxt*>(user_data);
  if (error == nullptr || error->level < XML_ERR_ERROR || ctxt == nullptr) return;
  Record(static_cast<ParseState*>(ctxt->_private), error->message, error->line);
}

// SAX hook called as soon as "<!DOCTYPE name ...>" has been read, before any
// internal subset is parsed: refuses the document there.
void OnInternalSubset(void* user_data, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxt*>(user_data);
  int line = ctxt->input != nullptr ? ctxt->input->line : 0;
  Record(static_cast<ParseState*>(ctxt->_private), "DTD is prohibited", line);
  xmlStopParser(ctxt);
}

struct ParserCtxtDeleter {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

bool IsBlank(const xmlChar* content) {
  if (content == nullptr) return true;
  for (const xmlChar* p = content; *p != 0; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  }
  return true;
}

// Removes every text and CDATA node that holds only white space from the
// tree below `parent`. Recursion is bounded by the parser's depth limit.
void RemoveBlankTextNodes(xmlNode* parent) {
  xmlNode* child = parent->children;
  while (child != nullptr) {
    xmlNode* next = child->next;
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
        IsBlank(child->content)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      RemoveBlankTextNodes(child);
    }
    child = next;
  }
}

// Returns the first `max_chars` characters (UTF-8 aware) of line `line`
// (1-based) of `text`, without its line break.
std::string LineStart(std::string_view text, int line, size_t max_chars) {
  size_t start = 0;
  for (int n = 1; n < line; ++n) {
    size_t eol = text.find('\n', start);
    if (eol == std::string_view::npos) return "";
    start = eol + 1;
  }
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  size_t chars = 0;
  size_t i = start;
  while (i < end && chars < max_chars) {
    ++i;
    while (i < end && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return std::string(text.substr(start, i - start));
}

std::string_view ToView(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

// Returns the children of `parent`, cached on first use with the document.
const std::vector<xmlNode*>& Children(xmlNode* parent) {
  static const std::vector<xmlNode*> kNone;
  if (parent->children == nullptr || parent->doc == nullptr) return kNone;
  auto* cache = static_cast<ChildCache*>(parent->doc->_private);
  if (cache == nullptr) return kNone;  // Not a tree made by XmlDocument.
  auto [it, inserted] = cache->children.try_emplace(parent);
  if (inserted) {
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
      it->second.push_back(child);
    }
  }
  return it->second;
}

}  // namespace

int XmlNode::ChildCount() const {
  if (node_ == nullptr) return 0;
  return static_cast<int>(Children(node_).size());
}

XmlNode XmlNode::Child(int index) const {
  if (node_ == nullptr || index < 0) return XmlNode();
  const std::vector<xmlNode*>& children = Children(node_);
  if (static_cast<size_t>(index) >= children.size()) return XmlNode();
  return XmlNode(children[index]);
}

XmlNode XmlNode::FindNode(std::string_view name) const {
  if (node_ == nullptr) return XmlNode();
  const xmlNs* ns = node_->type == XML_ELEMENT_NODE ? node_->ns : nullptr;
  for (xmlNode* child = node_->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (ns != nullptr) {
      if (child->ns == nullptr || !xmlStrEqual(child->ns->href, ns->href)) continue;
    }
    std::string_view local = ToView(child->name);
    if (local == name) return XmlNode(child);
    if (child->ns != nullptr && child->ns->prefix != nullptr) {
      std::string_view prefix = ToView(child->ns->prefix);
      if (name.size() == prefix.size() + 1 + local.size() && name.starts_with(prefix) &&
          name[prefix.size()] == ':' && name.ends_with(local)) {
        return XmlNode(child);
      }
    }
  }
  return XmlNode();
}

std::string XmlNode::NodeName() const {
  if (node_ == nullptr) return "";
  switch (node_->type) {
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_ELEMENT_NODE:
      if (node_->ns != nullptr && node_->ns->prefix != nullptr) {
        return std::string(ToView(node_->ns->prefix)) + ":" + std::string(ToView(node_->name));
      }
      return std::string(ToView(node_->name));
    default:
      return std::string(ToView(node_->name));
  }
}

std::string XmlNode::Text() const {
  if (node_ == nullptr) return "";
  const xmlNode* first = node_->children;
  if (first == nullptr) return "";
  if (first->next == nullptr &&
      (first->type == XML_TEXT_NODE || first->type == XML_CDATA_SECTION_NODE)) {
    return std::string(ToView(first->content));
  }
  throw ImportError("Element \"" + NodeName() + "\" does not contain a single text node");
}

void XmlDocument::DocDeleter::operator()(_xmlDoc* doc) const {
  delete static_cast<ChildCache*>(doc->_private);
  doc->_private = nullptr;
  xmlFreeDoc(doc);
}

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;

void XmlDocument::LoadFromXML(std::string_view text) {
  doc_.reset();
  if (text.empty()) return;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    throw ImportError("The document is too large to be parsed\r\nLine: 1\r\n" +
                      LineStart(text, 1, 40));
  }

  std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> ctxt(xmlNewParserCtxt());
  if (ctxt == nullptr) throw ImportError("Out of memory creating the XML parser");
  ParseState state;
  ctxt->_private = &state;
  ctxt->sax->internalSubset = OnInternalSubset;
  ctxt->sax->serror = OnParserError;

  // No XML_PARSE_NOENT (entities stay unexpanded), no DTD loading, no
  // network, no XML_PARSE_HUGE (the parser's size and depth limits stay on).
  const int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC;
  xmlDoc* parsed = xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                     nullptr, "UTF-8", options);
  std::unique_ptr<_xmlDoc, DocDeleter> doc(parsed);
  if (doc != nullptr) doc->_private = nullptr;
  if (state.failed || doc == nullptr || !ctxt->wellFormed || !ctxt->nsWellFormed) {
    if (!state.failed) {
      const xmlError* last = &ctxt->lastError;
      Record(&state, last->message, last->line);
    }
    int line = state.line > 0 ? state.line : 1;
    throw ImportError(state.reason + "\r\nLine: " + std::to_string(line) + "\r\n" +
                      LineStart(text, line, 40));
  }

  RemoveBlankTextNodes(reinterpret_cast<xmlNode*>(doc.get()));
  doc->_private = new ChildCache;
  doc_ = std::move(doc);
}

XmlNode XmlDocument::DocumentElement() const {
  if (doc_ == nullptr) return XmlNode();
  return XmlNode(xmlDocGetRootElement(doc_.get()));
}

}  // namespace feed
