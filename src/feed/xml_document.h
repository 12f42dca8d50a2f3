// The parsed order feed: an XML tree and the ways the importer reads it
// (child nodes, find a child by name, node name, element text).
#ifndef IMPORTER_FEED_XML_DOCUMENT_H_
#define IMPORTER_FEED_XML_DOCUMENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "feed/body_reader.h"

namespace feed {

class XmlTree;  // The nodes, names and texts of one parse (xml_document.cpp).

// A node of the tree held by an XmlDocument: an element, a text or CDATA node
// (never one that holds only white space), a comment or a processing
// instruction. A cheap handle; valid until the document parses again.
class XmlNode {
 public:
  XmlNode() = default;

  explicit operator bool() const { return tree_ != nullptr; }

  // Returns the number of child nodes.
  int ChildCount() const;
  // Returns child node `index` (0-based, document order), or a null node when
  // `index` is out of range.
  XmlNode Child(int index) const;

  // Returns the first child element whose name, or local name, equals `name`
  // exactly and that belongs to this node's namespace when this node has one;
  // a null node when there is none.
  XmlNode FindNode(std::string_view name) const;

  // Returns the node's name: an element's name as written (prefix kept);
  // "#text", "#cdata-section", "#comment" for those nodes; a processing
  // instruction's target.
  std::string NodeName() const;

  // Returns the element's text: empty when it has no child node; the one text
  // or CDATA child's characters unchanged when it has exactly that.
  // Throws ImportError("Element \"<name>\" does not contain a single text node")
  // otherwise.
  std::string Text() const;

 private:
  friend class XmlDocument;
  XmlNode(const XmlTree* tree, uint32_t index) : tree_(tree), index_(index) {}

  const XmlTree* tree_ = nullptr;  // Null for the null node.
  uint32_t index_ = 0;             // The node's place in the tree.
};

// The XML document component. Holds at most one tree.
class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Discards the current tree, then reads `body` to its end and parses it
  // as it arrives. The body must be UTF-8: one leading byte-order mark is
  // removed and the XML declaration's encoding is ignored. An empty body
  // leaves the document without a tree. Does not validate, loads nothing
  // external, keeps no white-space-only text, resolves namespaces.
  // Throws, and the document then holds no tree, whatever part of the body
  // was parsed, with the first of these that holds for the whole body:
  // - the body's own ImportError (a failed fetch);
  // - ImportError(kNotUtf8Message) when any byte of it is not valid UTF-8;
  // - ImportError("<reason>\r\nLine: <n>\r\n<first 40 characters of that
  //   line>") when it starts with two byte-order marks (or is only one), is
  //   over 2 GB, holds a NUL, is not a well-formed document or holds a
  //   document type declaration.
  void LoadFromXML(BodyReader& body);

  // Parses `text` as LoadFromXML(BodyReader&) parses a body.
  void LoadFromXML(std::string_view text);

  // Returns the document element, or a null node when there is no tree.
  XmlNode DocumentElement() const;

 private:
  std::unique_ptr<XmlTree> tree_;  // Null when there is no tree.
};

}  // namespace feed

#endif  // IMPORTER_FEED_XML_DOCUMENT_H_
