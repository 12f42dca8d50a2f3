// The feed's XML tree: a compact tree of our own, built from libxml2's SAX2
// callbacks.
//
// libxml2 reads the text through an input callback, a few kilobytes at a
// time, from a ParserInput that reads the body as it arrives: the parse runs
// while the body is still being received, and neither the parser nor the
// tree ever holds a copy of the whole body. The parser reports what it finds
// and we keep only what the importer reads. Every node is one 16-byte record,
// in blocks that never move; element and processing-instruction names are
// stored once per distinct name and namespace; the characters of text and
// CDATA nodes are copied into one arena.
//
// Parsing never loads anything external and never expands an entity: a
// document type declaration stops the parser at once. Character reports with
// no markup between them make one text node (libxml2 splits text at
// references and at its buffer boundaries); each CDATA section is a node of
// its own; a text or CDATA node that holds only white space is not kept.
//
// Access by index goes through a per-parent vector built on first use and
// kept with the tree, so walking 100,000 orders in turn stays linear.
#include "feed/xml_document.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/import_error.h"
#include "feed/parser_input.h"

namespace feed {

// The nodes of a tree, in blocks of a fixed size: appending never moves a
// node, and memory grows one block at a time, without the copies of a
// growing vector.
template <typename Node>
class NodeStore {
 public:
  Node& operator[](uint32_t i) { return blocks_[i >> kShift][i & kMask]; }
  const Node& operator[](uint32_t i) const { return blocks_[i >> kShift][i & kMask]; }
  uint32_t size() const { return size_; }

  void push_back(const Node& node) {
    if ((size_ & kMask) == 0) blocks_.push_back(std::make_unique_for_overwrite<Node[]>(kMask + 1));
    (*this)[size_++] = node;
  }

 private:
  static constexpr uint32_t kShift = 14;  // 16,384 nodes (256 KB) a block.
  static constexpr uint32_t kMask = (1u << kShift) - 1;
  std::vector<std::unique_ptr<Node[]>> blocks_;
  uint32_t size_ = 0;
};

class XmlTree {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;  // No node, no namespace.

  enum class Kind : uint8_t {
    kDocument,  // Node 0: the parent of the document element.
    kElement,
    kText,
    kCData,
    kComment,
    kProcessingInstruction,
  };

  struct Node {
    Kind kind;
    uint32_t next_sibling;  // kNone for the last child.
    union {
      uint32_t first_child;  // Document, element: kNone when it has none.
      uint32_t text_start;   // Text, CDATA: where its characters begin in the arena.
    };
    union {
      uint32_t name;         // Element, processing instruction: index in `names`.
      uint32_t text_length;  // Text, CDATA.
    };

    bool HasChildren() const {
      return (kind == Kind::kElement || kind == Kind::kDocument) && first_child != kNone;
    }
  };

  // An element name as written with its namespace, or a processing
  // instruction's target (no namespace).
  struct Name {
    std::string qualified;  // "prefix:local" or "local".
    size_t local_start;     // Where the local name begins in `qualified`.
    uint32_t ns;            // Index in `namespaces`, or kNone.

    std::string_view local() const { return std::string_view(qualified).substr(local_start); }
  };

  NodeStore<Node> nodes;  // nodes[0] is the document.
  std::string arena;      // The characters of text and CDATA nodes.
  std::vector<Name> names;
  std::vector<std::string> namespaces;  // Namespace names, each once.

  // Parents with at most this many children are read by walking their
  // siblings; only larger ones (the order list) get an index.
  static constexpr int kWalkedChildren = 8;

  // Returns the number of children of `parent`.
  int ChildCount(uint32_t parent) const {
    const Node& node = nodes[parent];
    if (!node.HasChildren()) return 0;
    int count = 0;
    for (uint32_t c = node.first_child; c != kNone; c = nodes[c].next_sibling) {
      if (++count > kWalkedChildren) return static_cast<int>(Children(parent).size());
    }
    return count;
  }

  // Returns child `index` of `parent`, or kNone when there is none.
  uint32_t Child(uint32_t parent, int index) const {
    const Node& node = nodes[parent];
    if (!node.HasChildren() || index < 0) return kNone;
    if (index >= kWalkedChildren) {
      const std::vector<uint32_t>& children = Children(parent);
      return static_cast<size_t>(index) < children.size() ? children[index] : kNone;
    }
    uint32_t c = node.first_child;
    for (int i = 0; i < index && c != kNone; ++i) c = nodes[c].next_sibling;
    return c;
  }

 private:
  // Returns the children of `parent` in document order; built on first use.
  const std::vector<uint32_t>& Children(uint32_t parent) const {
    static const std::vector<uint32_t> kNoChildren;
    const Node& node = nodes[parent];
    if (!node.HasChildren()) return kNoChildren;
    auto [it, inserted] = children_.try_emplace(parent);
    if (inserted) {
      for (uint32_t c = node.first_child; c != kNone; c = nodes[c].next_sibling) {
        it->second.push_back(c);
      }
    }
    return it->second;
  }

  mutable std::unordered_map<uint32_t, std::vector<uint32_t>> children_;
};

static_assert(sizeof(XmlTree::Node) == 16);

namespace {

using Kind = XmlTree::Kind;
using Node = XmlTree::Node;
constexpr uint32_t kNone = XmlTree::kNone;

bool IsBlank(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') return false;
  }
  return true;
}

const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Builds an XmlTree from the parser's SAX2 reports and keeps the first error.
class TreeBuilder {
 public:
  TreeBuilder(XmlTree* tree, xmlParserCtxt* ctxt, ParserInput* input)
      : tree_(tree), ctxt_(ctxt), input_(input) {
    tree_->nodes.push_back(Node{Kind::kDocument, kNone, {kNone}, {0}});
    open_.push_back({0, kNone});
  }

  bool failed() const { return failed_; }
  const std::string& reason() const { return reason_; }
  int line() const { return line_; }
  bool has_document_element() const { return has_document_element_; }

  // Keeps `reason` (its trailing line break removed) and `line` (1 when
  // unknown) unless an error was kept before, and has the input keep that
  // line's quote.
  void Fail(const char* reason, int line) {
    if (failed_) return;
    failed_ = true;
    reason_ = reason != nullptr ? reason : "The document is not well-formed";
    while (!reason_.empty() &&
           (reason_.back() == '\n' || reason_.back() == '\r' || reason_.back() == ' ')) {
      reason_.pop_back();
    }
    line_ = line > 0 ? line : 1;
    input_->KeepLine(line_);
  }

  // Fails with `reason` at the parser's current line and stops the parser.
  void Stop(const char* reason) {
    Fail(reason, ctxt_->input != nullptr ? ctxt_->input->line : 0);
    xmlStopParser(ctxt_);
  }

  void StartElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    EndText();
    if (open_.size() == 1) has_document_element_ = true;
    const uint32_t index =
        Append(Node{Kind::kElement, kNone, {kNone}, {ElementName(local, prefix, uri)}});
    open_.push_back({index, kNone});
  }

  void EndElement() {
    EndText();
    if (open_.size() > 1) open_.pop_back();
  }

  // Adds characters to the text node being read; libxml2 limits one text
  // node to XML_MAX_TEXT_LENGTH bytes, as its own tree does.
  void Characters(const xmlChar* chars, int len) {
    if (open_.size() < 2 || len <= 0) return;  // The parser reports none outside the root.
    if (!in_text_) {
      in_text_ = true;
      text_blank_ = true;
      text_start_ = tree_->arena.size();
    } else if (tree_->arena.size() - text_start_ + len > XML_MAX_TEXT_LENGTH) {
      Stop("xmlSAX2Characters: huge text node");
      return;
    }
    tree_->arena.append(Chars(chars), len);
    if (text_blank_) text_blank_ = IsBlank(Chars(chars), len);
  }

  // libxml2's pull parser reports a CDATA section in one call.
  void CData(const xmlChar* chars, int len) {
    EndText();
    if (open_.size() < 2 || len <= 0 || IsBlank(Chars(chars), len)) return;
    const size_t start = tree_->arena.size();
    tree_->arena.append(Chars(chars), len);
    AppendText(Kind::kCData, start);
  }

  void Comment() {
    EndText();
    Append(Node{Kind::kComment, kNone, {kNone}, {0}});
  }

  void ProcessingInstruction(const xmlChar* target) {
    EndText();
    Append(
        Node{Kind::kProcessingInstruction, kNone, {kNone}, {InternName(target, nullptr, kNone)}});
  }

 private:
  // Ends the text node being read: kept unless it holds only white space.
  void EndText() {
    if (!in_text_) return;
    in_text_ = false;
    if (text_blank_) {
      tree_->arena.resize(text_start_);
    } else {
      AppendText(Kind::kText, text_start_);
    }
  }

  void AppendText(Kind kind, size_t start) {
    Node node{kind, kNone, {}, {}};
    node.text_start = static_cast<uint32_t>(start);
    node.text_length = static_cast<uint32_t>(tree_->arena.size() - start);
    Append(node);
  }

  // Adds `node` as the last child of the innermost open element and returns
  // its index.
  uint32_t Append(const Node& node) {
    const auto index = static_cast<uint32_t>(tree_->nodes.size());
    tree_->nodes.push_back(node);
    OpenNode& parent = open_.back();
    if (parent.last_child == kNone) {
      tree_->nodes[parent.index].first_child = index;
    } else {
      tree_->nodes[parent.last_child].next_sibling = index;
    }
    parent.last_child = index;
    return index;
  }

  // Returns the index in tree_->names of the element name `prefix:local` in
  // namespace `uri`. libxml2 hands local names and prefixes out of its
  // dictionary, so a name seen before comes back at the same addresses: a
  // small cache keyed by them answers almost every call without hashing.
  uint32_t ElementName(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    const auto key =
        reinterpret_cast<uintptr_t>(local) ^ (reinterpret_cast<uintptr_t>(prefix) >> 3);
    CachedName& slot = cache_[(key >> 3) % kCacheSlots];
    if (slot.local == local && slot.prefix == prefix && SameNamespace(slot.ns, uri)) {
      return slot.name;
    }
    const uint32_t ns = Namespace(uri);
    const uint32_t name = InternName(local, prefix, ns);
    slot = {local, prefix, ns, name};
    return name;
  }

  bool SameNamespace(uint32_t ns, const xmlChar* uri) const {
    if (uri == nullptr) return ns == kNone;
    return ns != kNone && tree_->namespaces[ns] == Chars(uri);
  }

  // Returns the index in tree_->names of `prefix:local` in namespace `ns`,
  // adding it on first use.
  uint32_t InternName(const xmlChar* local, const xmlChar* prefix, uint32_t ns) {
    std::string qualified;
    if (prefix != nullptr) qualified.append(Chars(prefix)).push_back(':');
    const size_t local_start = qualified.size();
    qualified.append(Chars(local));
    std::string key = qualified;
    key.push_back('\0');
    key.append(std::to_string(ns));
    auto [it, inserted] =
        names_.try_emplace(std::move(key), static_cast<uint32_t>(tree_->names.size()));
    if (inserted) tree_->names.push_back({std::move(qualified), local_start, ns});
    return it->second;
  }

  uint32_t Namespace(const xmlChar* uri) {
    if (uri == nullptr) return kNone;
    auto [it, inserted] =
        namespaces_.try_emplace(Chars(uri), static_cast<uint32_t>(tree_->namespaces.size()));
    if (inserted) tree_->namespaces.emplace_back(Chars(uri));
    return it->second;
  }

  struct OpenNode {
    uint32_t index;
    uint32_t last_child;
  };
  struct CachedName {
    const xmlChar* local = nullptr;  // Null: the slot is empty.
    const xmlChar* prefix = nullptr;
    uint32_t ns = kNone;
    uint32_t name = 0;
  };
  static constexpr size_t kCacheSlots = 256;

  XmlTree* const tree_;
  xmlParserCtxt* const ctxt_;
  ParserInput* const input_;
  std::vector<OpenNode> open_;  // The document, then the open elements.
  bool has_document_element_ = false;
  bool in_text_ = false;
  bool text_blank_ = true;
  size_t text_start_ = 0;
  CachedName cache_[kCacheSlots];
  std::unordered_map<std::string, uint32_t> names_;       // qualified '\0' namespace -> name
  std::unordered_map<std::string, uint32_t> namespaces_;  // namespace name -> index
  bool failed_ = false;
  std::string reason_;
  int line_ = 0;
};

// The SAX2 callbacks. libxml2 is C: nothing may be thrown through it, so a
// callback that cannot allocate fails the parse and stops the parser.
TreeBuilder* Builder(void* ctx) {
  return static_cast<TreeBuilder*>(static_cast<xmlParserCtxt*>(ctx)->_private);
}

template <typename F>
void Guarded(void* ctx, F f) {
  try {
    f(Builder(ctx));
  } catch (const std::bad_alloc&) {
    Builder(ctx)->Stop("Out of memory building the XML tree");
  }
}

void OnStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int,
                    const xmlChar**, int, int, const xmlChar**) {
  Guarded(ctx, [&](TreeBuilder* b) { b->StartElement(local, prefix, uri); });
}

void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(ctx, [&](TreeBuilder* b) { b->EndElement(); });
}

void OnCharacters(void* ctx, const xmlChar* chars, int len) {
  Guarded(ctx, [&](TreeBuilder* b) { b->Characters(chars, len); });
}

void OnCData(void* ctx, const xmlChar* chars, int len) {
  Guarded(ctx, [&](TreeBuilder* b) { b->CData(chars, len); });
}

void OnComment(void* ctx, const xmlChar*) {
  Guarded(ctx, [&](TreeBuilder* b) { b->Comment(); });
}

void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar*) {
  Guarded(ctx, [&](TreeBuilder* b) { b->ProcessingInstruction(target); });
}

// Called as soon as "<!DOCTYPE name ...>" has been read, before any internal
// subset is parsed: refuses the document there.
void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Builder(ctx)->Stop("DTD is prohibited");
}

// Keeps the first error (warnings ignored); libxml2 prints nothing.
void OnParserError(void* ctx, xmlError* error) {
  if (error == nullptr || error->level < XML_ERR_ERROR || ctx == nullptr) return;
  Builder(ctx)->Fail(error->message, error->line);
}

xmlSAXHandler TreeHandler() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof(sax));
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = OnStartElement;
  sax.endElementNs = OnEndElement;
  sax.characters = OnCharacters;
  sax.ignorableWhitespace = OnCharacters;
  sax.cdataBlock = OnCData;
  sax.comment = OnComment;
  sax.processingInstruction = OnProcessingInstruction;
  sax.internalSubset = OnInternalSubset;
  sax.serror = OnParserError;
  return sax;
}

// libxml2's read callback: the parser's text, from its ParserInput.
struct ParserRead {
  ParserInput* input;
  xmlParserCtxt* ctxt;
};

int ReadText(void* context, char* buffer, int len) {
  auto* read = static_cast<ParserRead*>(context);
  // The parser has let go of the bytes before its buffer's start.
  const xmlParserInput* at = read->ctxt->input;
  return read->input->ReadText(buffer, len, at != nullptr ? at->consumed : 0);
}

struct ParserCtxtDeleter {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Why a text is not a well-formed document: the parser's reason and the
// line it was found on.
struct ParseFailure {
  std::string reason;
  int line;
};

// Parses the text of `input` into `tree`, with room made for a body of
// `announced_length` bytes (0: unknown). Returns why the text is not a
// well-formed document, or nothing when it is one.
std::optional<ParseFailure> Parse(ParserInput& input, uint64_t announced_length, XmlTree* tree) {
  std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> ctxt(xmlNewParserCtxt());
  if (ctxt == nullptr) return ParseFailure{"Out of memory creating the XML parser", 1};
  *ctxt->sax = TreeHandler();

  // The arena never outgrows the text (references only shrink), so room for
  // the announced body means the arena is never copied while it fills.
  // Pages it never writes cost no memory.
  if (announced_length > 0 && announced_length <= static_cast<uint64_t>(INT_MAX)) {
    try {
      tree->arena.reserve(static_cast<size_t>(announced_length));
    } catch (const std::bad_alloc&) {
      // Growing as the text arrives is the fallback.
    }
  }
  TreeBuilder builder(tree, ctxt.get(), &input);
  ctxt->_private = &builder;

  // No XML_PARSE_NOENT (entities stay unexpanded), no DTD loading, no
  // network, no XML_PARSE_HUGE (the parser's size and depth limits stay on).
  const int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC;
  ParserRead read{&input, ctxt.get()};
  xmlCtxtReadIO(ctxt.get(), ReadText, nullptr, &read, nullptr, "UTF-8", options);

  if (!builder.failed() && ctxt->wellFormed && ctxt->nsWellFormed &&
      builder.has_document_element()) {
    return std::nullopt;
  }
  if (!builder.failed()) {
    const xmlError* last = &ctxt->lastError;
    builder.Fail(last->message, last->line);
  }
  return ParseFailure{builder.reason(), builder.line()};
}

}  // namespace

int XmlNode::ChildCount() const {
  if (tree_ == nullptr) return 0;
  return tree_->ChildCount(index_);
}

XmlNode XmlNode::Child(int index) const {
  if (tree_ == nullptr) return XmlNode();
  const uint32_t child = tree_->Child(index_, index);
  return child != kNone ? XmlNode(tree_, child) : XmlNode();
}

XmlNode XmlNode::FindNode(std::string_view name) const {
  if (tree_ == nullptr) return XmlNode();
  const Node& parent = tree_->nodes[index_];
  if (!parent.HasChildren()) return XmlNode();
  const uint32_t ns = parent.kind == Kind::kElement ? tree_->names[parent.name].ns : kNone;
  for (uint32_t c = parent.first_child; c != kNone; c = tree_->nodes[c].next_sibling) {
    const Node& child = tree_->nodes[c];
    if (child.kind != Kind::kElement) continue;
    const XmlTree::Name& child_name = tree_->names[child.name];
    if (ns != kNone && child_name.ns != ns) continue;
    if (child_name.local() == name || child_name.qualified == name) return XmlNode(tree_, c);
  }
  return XmlNode();
}

std::string XmlNode::NodeName() const {
  if (tree_ == nullptr) return "";
  const Node& node = tree_->nodes[index_];
  switch (node.kind) {
    case Kind::kText:
      return "#text";
    case Kind::kCData:
      return "#cdata-section";
    case Kind::kComment:
      return "#comment";
    case Kind::kDocument:
      return "#document";
    case Kind::kElement:
    case Kind::kProcessingInstruction:
      break;
  }
  return tree_->names[node.name].qualified;
}

std::string XmlNode::Text() const {
  if (tree_ == nullptr) return "";
  const Node& node = tree_->nodes[index_];
  if (!node.HasChildren()) return "";
  const Node& first = tree_->nodes[node.first_child];
  if (first.next_sibling == kNone && (first.kind == Kind::kText || first.kind == Kind::kCData)) {
    return tree_->arena.substr(first.text_start, first.text_length);
  }
  throw base::ImportError("Element \"" + NodeName() + "\" does not contain a single text node");
}

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;

void XmlDocument::LoadFromXML(std::string_view text) {
  TextReader reader(text);
  LoadFromXML(reader);
}

void XmlDocument::LoadFromXML(BodyReader& body) {
  tree_.reset();
  ParserInput input(body);
  input.Start();
  if (input.EmptyBody()) return;

  auto tree = std::make_unique<XmlTree>();
  std::optional<ParseFailure> parse_failure;
  if (input.Open()) parse_failure = Parse(input, body.AnnouncedLength(), tree.get());
  // The body is read to its end whatever the parse found: its failure, then
  // a refusal of the whole body, win over any parse error.
  input.Finish();
  if (std::optional<std::string> refusal = input.Refusal()) throw base::ImportError(*refusal);
  if (parse_failure) {
    // Quoted now that the body has been read: the line may go on past the
    // point where the parser stopped.
    throw base::ImportError(parse_failure->reason + "\r\nLine: " +
                            std::to_string(parse_failure->line) + "\r\n" +
                            input.LineQuote(parse_failure->line));
  }
  tree_ = std::move(tree);
}

XmlNode XmlDocument::DocumentElement() const {
  if (tree_ == nullptr) return XmlNode();
  for (uint32_t c = tree_->nodes[0].first_child; c != XmlTree::kNone;
       c = tree_->nodes[c].next_sibling) {
    if (tree_->nodes[c].kind == XmlTree::Kind::kElement) return XmlNode(tree_.get(), c);
  }
  return XmlNode();
}

}  // namespace feed
