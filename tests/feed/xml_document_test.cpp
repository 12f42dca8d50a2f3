// Parsing the feed and reading its tree: child nodes, FindNode, NodeName and
// element text.
#include "feed/xml_document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/import_error.h"
#include "support/test_helpers.h"

namespace feed {
namespace {

using test_support::ErrorOf;

// Returns the message of parsing `text`, or "<no error>".
std::string ParseError(const std::string& text) {
  XmlDocument document;
  return ErrorOf([&] { document.LoadFromXML(text); });
}

// Returns the names of the child nodes of `node`, joined by commas.
std::string ChildNames(XmlNode node) {
  std::string names;
  for (int i = 0; i < node.ChildCount(); ++i) {
    if (i > 0) names += ",";
    names += node.Child(i).NodeName();
  }
  return names;
}

TEST(XmlParseTest, RefusedDocuments) {
  const struct {
    const char* text;
    const char* reason_start;  // The parser's reason begins with this.
    int line;
    const char* line_start;
  } cases[] = {
      {"<!DOCTYPE p><p/>", "DTD is prohibited", 1, "<!DOCTYPE p><p/>"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE p SYSTEM \"file:///etc/passwd\">\n<p>&x;</p>",
       "DTD is prohibited", 2, "<!DOCTYPE p SYSTEM \"file:///etc/passwd\">"},
      {"   \r\n \t", "Start tag expected", 2, " \t"},
      {"<a><b></a>", "Opening and ending tag mismatch", 1, "<a><b></a>"},
      {"<a>\r\n<b>&nope;</b></a>", "Entity 'nope' not defined", 2, "<b>&nope;</b></a>"},
      {"<a/><b/>", "Extra content at the end of the document", 1, "<a/><b/>"},
      {"<p>\n<ns:Codigo>1</ns:Codigo></p>", "Namespace prefix ns on Codigo is not defined", 2,
       "<ns:Codigo>1</ns:Codigo></p>"},
      // A lone CR ends a line, as LF and CR LF do.
      {"<a>\r<b>\r</a>", "Opening and ending tag mismatch", 3, "</a>"},
      {"<a>\r\n<b>\r\r</a>\n", "Opening and ending tag mismatch", 4, "</a>"},
      // One byte-order mark is removed: a text of only the mark is an empty
      // document, and a second mark is a character before the document.
      {"\xEF\xBB\xBF", "Document is empty", 1, ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBF<p>x</p>", "Start tag expected", 1, "\xEF\xBB\xBF<p>x</p>"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF<?pml ver?><p/>", "Start tag expected", 1,
       "\xEF\xBB\xBF\xEF\xBB\xBF<?pml ver?><p/>"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", "Start tag expected", 1, "\xEF\xBB\xBF"},
      {" \xEF\xBB\xBF<p/>", "Start tag expected", 1, " \xEF\xBB\xBF<p/>"},
  };
  for (const auto& c : cases) {
    std::string message = ParseError(c.text);
    std::string tail = "\r\nLine: " + std::to_string(c.line) + "\r\n" + c.line_start;
    EXPECT_TRUE(message.starts_with(c.reason_start)) << c.text << "\n" << message;
    ASSERT_GE(message.size(), tail.size()) << c.text << "\n" << message;
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << c.text;
    // The reason is one line, its own trailing newline removed.
    std::string reason = message.substr(0, message.size() - tail.size());
    EXPECT_FALSE(reason.empty()) << c.text;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << c.text << "\n" << message;
  }
}

TEST(XmlParseTest, NulByteAnywhereIsRefused) {
  using namespace std::string_literals;
  const std::string cases[] = {"\0<p/>"s, "<p>a\0b</p>"s, "<p/>\n\0<p/>"s, "<p/>\0"s};
  for (const std::string& text : cases) {
    std::string message = ParseError(text);
    EXPECT_TRUE(message.starts_with("Char 0x0 out of allowed range\r\nLine: ")) << message;
  }
  // The quoted line stops at the NUL, so the message holds none.
  EXPECT_EQ(ParseError("<p>\n<q>\0</q></p>"s), "Char 0x0 out of allowed range\r\nLine: 2\r\n<q>");
  EXPECT_EQ(ParseError("<p>\r<q>\0</q></p>"s), "Char 0x0 out of allowed range\r\nLine: 2\r\n<q>");
}

TEST(XmlParseTest, MessageQuotesFortyCharactersNotBytes) {
  std::string long_line = "<b>";
  for (int i = 0; i < 60; ++i) long_line += "\xC3\xA3";  // U+00E3, two bytes each
  std::string expected = "<b>";
  for (int i = 0; i < 37; ++i) expected += "\xC3\xA3";
  std::string message = ParseError("<a>\r\n\r\n" + long_line + "</c>\r\n</a>");
  EXPECT_TRUE(message.ends_with("\r\nLine: 3\r\n" + expected)) << message;
}

TEST(XmlParseTest, BillionLaughsIsRefusedBeforeExpansion) {
  std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  text += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
  for (int i = 2; i <= 9; ++i) {
    std::string prev = "&lol" + std::to_string(i - 1) + ";";
    text += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) text += prev;
    text += "\">\n";
  }
  text += "]>\n<lolz>&lol9;</lolz>";
  std::string message = ParseError(text);
  EXPECT_TRUE(message.starts_with("DTD is prohibited\r\nLine: 2\r\n<!DOCTYPE lolz [")) << message;
}

TEST(XmlParseTest, FailedParseLeavesNoTree) {
  XmlDocument document;
  document.LoadFromXML("<a><b/></a>");
  ASSERT_TRUE(document.DocumentElement());
  EXPECT_THROW(document.LoadFromXML("<a>"), base::ImportError);
  EXPECT_FALSE(document.DocumentElement());
  document.LoadFromXML("<c/>");
  EXPECT_EQ(document.DocumentElement().NodeName(), "c");
  document.LoadFromXML("");
  EXPECT_FALSE(document.DocumentElement());
}

TEST(XmlParseTest, AcceptedForms) {
  const struct {
    std::string text;
    const char* root_text;
  } cases[] = {
      {"<p>x</p>", "x"},
      {"\xEF\xBB\xBF<p>x</p>", "x"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<p>x</p>", "x"},
      {"\xEF\xBB\xBF<?pml ver?><p>x</p>", "x"},
      {"<p>\xEF\xBB\xBF</p>", "\xEF\xBB\xBF"},  // inside the document it is a character
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>Concei\xC3\xA7\xC3\xA3o</p>",
       "Concei\xC3\xA7\xC3\xA3o"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<p>\xE2\x82\xAC</p>", "\xE2\x82\xAC"},
      {"<?xml version=\"1.0\" encoding=\"no-such-charset\"?><p>a</p>", "a"},
      {"<p>&lt;&amp;&gt;&quot;&apos;&#231;&#xE7;</p>", "<&>\"'\xC3\xA7\xC3\xA7"},
      {"<p>a\r\nb</p>", "a\nb"},
      {"<p>a\rb\r\r\nc</p>", "a\nb\n\nc"},
  };
  for (const auto& c : cases) {
    XmlDocument document;
    ASSERT_EQ(ErrorOf([&] { document.LoadFromXML(c.text); }), "<no error>") << c.text;
    EXPECT_EQ(document.DocumentElement().Text(), c.root_text) << c.text;
  }
}

TEST(XmlAccessTest, ChildNodesSkipBlankText) {
  XmlDocument document;
  document.LoadFromXML(
      "<pedidos>\n  <pedido><Codigo>1</Codigo></pedido>\n  <!-- pausa -->\n"
      "  <?marca x?>\n  <pedido/>\n  <![CDATA[  ]]>\n</pedidos>");
  XmlNode root = document.DocumentElement();
  EXPECT_EQ(ChildNames(root), "pedido,#comment,marca,pedido");
  EXPECT_EQ(root.NodeName(), "pedidos");
  // A comment counts as a child but has no Codigo.
  EXPECT_FALSE(root.Child(1).FindNode("Codigo"));
  EXPECT_EQ(root.Child(1).ChildCount(), 0);
  EXPECT_FALSE(root.Child(4));
  EXPECT_FALSE(root.Child(-1));
  EXPECT_FALSE(XmlNode().FindNode("x"));
  EXPECT_EQ(XmlNode().ChildCount(), 0);
}

TEST(XmlAccessTest, EmptyRootHasNoChildren) {
  XmlDocument document;
  document.LoadFromXML("<pedidos>\n\n</pedidos>");
  EXPECT_EQ(document.DocumentElement().ChildCount(), 0);
}

TEST(XmlAccessTest, FindNode) {
  const struct {
    const char* xml;  // The parent is the document element.
    const char* name;  // Names joined by '/' are found one below the other.
    const char* found;  // Text of the element found, or nullptr for none.
  } cases[] = {
      {"<o><Codigo>1</Codigo><Codigo>2</Codigo></o>", "Codigo", "1"},
      {"<o><Data>d</Data><Valor>v</Valor><Codigo>3</Codigo></o>", "Codigo", "3"},
      {"<o><codigo>1</codigo></o>", "Codigo", nullptr},
      {"<o><!--Codigo--><?Codigo x?><Codigo>4</Codigo></o>", "Codigo", "4"},
      {"<o><x><Codigo>deep</Codigo></x></o>", "Codigo", nullptr},
      {"<o xmlns:ns=\"urn:n\"><ns:Codigo>5</ns:Codigo></o>", "Codigo", "5"},
      {"<o xmlns:ns=\"urn:n\"><ns:Codigo>6</ns:Codigo></o>", "ns:Codigo", "6"},
      {"<o xmlns:ns=\"urn:n\"><ns:Codigo>7</ns:Codigo></o>", "xx:Codigo", nullptr},
      {"<o xmlns=\"urn:d\"><Codigo>8</Codigo></o>", "Codigo", "8"},
      // The parent is in urn:d: a child in no namespace or another one is not
      // found, a prefixed child in urn:d is.
      {"<o xmlns=\"urn:d\"><Codigo xmlns=\"\">9</Codigo></o>", "Codigo", nullptr},
      {"<o xmlns=\"urn:d\" xmlns:e=\"urn:e\"><e:Codigo>10</e:Codigo><Codigo>11</Codigo></o>",
       "Codigo", "11"},
      {"<o xmlns=\"urn:d\" xmlns:d=\"urn:d\"><d:Codigo>12</d:Codigo></o>", "Codigo", "12"},
      {"<p:o xmlns:p=\"urn:p\"><Codigo>13</Codigo><p:Codigo>14</p:Codigo></p:o>", "Codigo", "14"},
      {"<o><Codigo/></o>", "Codigo", ""},
      // A default namespace reaches every level below the document element.
      {"<ps xmlns=\"urn:d\"><p><Cliente><CPF>15</CPF></Cliente></p></ps>", "p/Cliente/CPF", "15"},
      {"<ps xmlns=\"urn:d\"><p><Cliente><e:CPF xmlns:e=\"urn:e\">16</e:CPF></Cliente></p></ps>",
       "p/Cliente/CPF", nullptr},
      // An element that declares its own prefix.
      {"<o><ns:Codigo xmlns:ns=\"urn:n\">17</ns:Codigo></o>", "Codigo", "17"},
      {"<ps xmlns=\"urn:d\"><p><d:Codigo xmlns:d=\"urn:d\">18</d:Codigo></p></ps>", "p/Codigo",
       "18"},
  };
  for (const auto& c : cases) {
    XmlDocument document;
    document.LoadFromXML(c.xml);
    XmlNode found = document.DocumentElement();
    std::string_view path = c.name;
    for (size_t slash = 0; found && slash != std::string_view::npos;) {
      slash = path.find('/');
      found = found.FindNode(path.substr(0, slash));
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    if (c.found == nullptr) {
      EXPECT_FALSE(found) << c.xml << " / " << c.name;
    } else {
      ASSERT_TRUE(found) << c.xml << " / " << c.name;
      EXPECT_EQ(found.Text(), c.found) << c.xml << " / " << c.name;
    }
  }
}

TEST(XmlAccessTest, NodeNames) {
  XmlDocument document;
  document.LoadFromXML(
      "<r xmlns:x=\"urn:x\"><x:Item/><Item/>text<![CDATA[c]]><!--c--><?alvo dados?></r>");
  EXPECT_EQ(ChildNames(document.DocumentElement()),
            "x:Item,Item,#text,#cdata-section,#comment,alvo");
}

TEST(XmlAccessTest, ElementText) {
  const struct {
    const char* xml;  // Text of the document element.
    const char* text;
  } cases[] = {
      {"<Codigo></Codigo>", ""},
      {"<Codigo/>", ""},
      {"<Codigo> \r\n\t </Codigo>", ""},
      {"<Valor> 150,50 </Valor>", " 150,50 "},
      {"<Nome><![CDATA[Ana & Bia]]></Nome>", "Ana & Bia"},
      {"<Nome>Ana &amp; Bia</Nome>", "Ana & Bia"},
      {"<Nome><![CDATA[ <b>x</b> ]]></Nome>", " <b>x</b> "},
      {"<Nome>\n  <![CDATA[x]]>\n</Nome>", "x"},
      {"<Nome>Jos&#233;</Nome>", "Jos\xC3\xA9"},
  };
  for (const auto& c : cases) {
    XmlDocument document;
    document.LoadFromXML(c.xml);
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(document.DocumentElement().Text(), c.text) << c.xml; }),
              "<no error>")
        << c.xml;
  }
}

TEST(XmlAccessTest, ElementWithoutSingleText) {
  const struct {
    const char* xml;
    const char* name;
  } cases[] = {
      {"<Data>2024-01-02<!-- x --> 10:00</Data>", "Data"},
      {"<Cliente><CPF>1</CPF></Cliente>", "Cliente"},
      {"<x:Nome xmlns:x=\"urn:x\">a<b/></x:Nome>", "x:Nome"},
      {"<Nome><![CDATA[a]]> b</Nome>", "Nome"},
      {"<Nome>a<?pi?></Nome>", "Nome"},
  };
  for (const auto& c : cases) {
    XmlDocument document;
    document.LoadFromXML(c.xml);
    EXPECT_EQ(ErrorOf([&] { document.DocumentElement().Text(); }),
              std::string("Element \"") + c.name + "\" does not contain a single text node")
        << c.xml;
  }
}

TEST(XmlAccessTest, WalkingManyChildrenInOrder) {
  // The order walk reads Child(i) for i = 0..N-1 over a large feed.
  const int kOrders = 100000;
  std::string text = "<pedidos>\n";
  for (int i = 0; i < kOrders; ++i) {
    text += "  <pedido><Codigo>" + std::to_string(i) + "</Codigo></pedido>\n";
  }
  text += "</pedidos>";
  XmlDocument document;
  document.LoadFromXML(text);
  XmlNode root = document.DocumentElement();
  ASSERT_EQ(root.ChildCount(), kOrders);
  for (int i = 0; i < kOrders; ++i) {
    ASSERT_EQ(root.Child(i).FindNode("Codigo").Text(), std::to_string(i)) << i;
  }
}

// A few children are found by walking, many through an index: every count
// around the change gives each child by its place, in any order, and no
// child past the last.
TEST(XmlAccessTest, ChildrenByPlaceWhateverTheirNumber) {
  for (const int count : {0, 1, 7, 8, 9, 10, 40}) {
    std::string text = "<Itens>";
    for (int i = 0; i < count; ++i) text += "<i" + std::to_string(i) + "/>";
    text += "</Itens>";
    XmlDocument document;
    document.LoadFromXML(text);
    const XmlNode itens = document.DocumentElement();
    ASSERT_EQ(itens.ChildCount(), count) << text;
    for (int i = count - 1; i >= 0; --i) {
      EXPECT_EQ(itens.Child(i).NodeName(), "i" + std::to_string(i)) << count;
    }
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(itens.Child(i).NodeName(), "i" + std::to_string(i)) << count;
    }
    EXPECT_FALSE(itens.Child(count)) << count;
    EXPECT_FALSE(itens.Child(count + 5)) << count;
    EXPECT_FALSE(itens.Child(-1)) << count;
  }
}

TEST(XmlAccessTest, TextRunsAndBlankNodes) {
  // Text with no markup between is one node, however the parser splits it;
  // a run is dropped only when all of it is white space; each CDATA section
  // is a node of its own.
  const struct {
    const char* xml;  // The document element's children are listed.
    const char* children;
  } cases[] = {
      {"<r>a&amp;b&#231;&#xE7;c</r>", "#text"},
      {"<r> &#32;&#10;&#x9; </r>", ""},
      {"<r> &#65; </r>", "#text"},
      {"<r><!--a--> \r\n\t <!--b--></r>", "#comment,#comment"},
      {"<r><!--a-->x<!--b--></r>", "#comment,#text,#comment"},
      {"<r>a<![CDATA[]]>b</r>", "#text,#text"},
      {"<r><![CDATA[a]]><![CDATA[b]]></r>", "#cdata-section,#cdata-section"},
      {"<r><![CDATA[ ]]><![CDATA[b]]> </r>", "#cdata-section"},
      {"<r>a<![CDATA[b]]>c</r>", "#text,#cdata-section,#text"},
      {"<r><a/> <b/></r>", "a,b"},
  };
  for (const auto& c : cases) {
    XmlDocument document;
    ASSERT_EQ(ErrorOf([&] { document.LoadFromXML(c.xml); }), "<no error>") << c.xml;
    EXPECT_EQ(ChildNames(document.DocumentElement()), c.children) << c.xml;
  }
}

TEST(XmlAccessTest, LongTextsStayWhole) {
  // Texts and CDATA sections far longer than the pieces the parser reads.
  std::string text, expected;
  for (int i = 0; i < 3000; ++i) {
    text += "ab&amp;\r\n&#xE7;";
    expected += "ab&\n\xC3\xA7";
  }
  std::string cdata(20000, 'x');
  cdata[7777] = '<';
  XmlDocument document;
  document.LoadFromXML("<r><t>" + text + "</t><c><![CDATA[" + cdata + "]]></c></r>");
  XmlNode root = document.DocumentElement();
  EXPECT_EQ(ChildNames(root.FindNode("t")), "#text");
  EXPECT_EQ(root.FindNode("t").Text(), expected);
  EXPECT_EQ(ChildNames(root.FindNode("c")), "#cdata-section");
  EXPECT_EQ(root.FindNode("c").Text(), cdata);
}

TEST(XmlAccessTest, TreeOutlivesTheText) {
  XmlDocument document;
  {
    std::string body = "<!--a--><?p x?><r xmlns:n=\"urn:n\"><n:Codigo>7</n:Codigo></r><!--z-->";
    document.LoadFromXML(body);
    body.assign(body.size(), '#');
  }
  XmlNode root = document.DocumentElement();
  EXPECT_EQ(root.NodeName(), "r");
  EXPECT_EQ(ChildNames(root), "n:Codigo");
  EXPECT_EQ(root.FindNode("Codigo").Text(), "7");
}

TEST(XmlParseTest, ParserLimitsStayOn) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    s += "x";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  EXPECT_EQ(ParseError(nested(257)), "<no error>");
  EXPECT_TRUE(ParseError(nested(258)).starts_with("Excessive depth in document: 256"));
  // One text node of more than 10,000,000 bytes.
  const std::string half(5000000, 'x');
  EXPECT_EQ(ParseError("<a>" + half + "&amp;" + half + "</a>"),
            "xmlSAX2Characters: huge text node\r\nLine: 1\r\n<a>" + std::string(37, 'x'));
}

}  // namespace
}  // namespace feed
