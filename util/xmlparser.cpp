// MicrosoftXmlParser and XmlDomNode over pugixml.
#include <v2util/xmlparser.h>

#include <pugixml.hpp>

#include <cstring>

namespace {

// The options of every parse: character data, CDATA, the predefined
// entities and character references, attribute white space and line ends
// normalised as XML asks. parse_doctype is deliberately absent: the
// document type declaration is skipped, so nothing it declares is used.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol;

// The node after cur in document order that still lies below root, or
// none. Iterative, so the depth of a document costs no stack.
pugi::xml_node NextBelow(pugi::xml_node cur, const pugi::xml_node &root) {
  // Children come before siblings, which gives document order.
  if (pugi::xml_node child = cur.first_child()) return child;
  // Climbs until an ancestor has a next sibling. Stopping at root keeps the walk from running on
  // into root's own siblings.
  while (cur && cur != root) {
    if (pugi::xml_node sibling = cur.next_sibling()) return sibling;
    cur = cur.parent();
  }
  return pugi::xml_node();
}

// The part of a qualified name after its namespace prefix.
const char *LocalName(const char *qualified) {
  const char *colon = std::strrchr(qualified, ':');
  return colon ? colon + 1 : qualified;
}

// With qualified set the prefix must match as well: "a:item" finds only a:item, while "item" finds
// item, a:item and b:item. Case counts, and prefixes are compared as written, not by namespace.
bool NameMatches(const char *elementName, const std::string &wanted, bool qualified) {
  return std::strcmp(qualified ? elementName : LocalName(elementName), wanted.c_str()) == 0;
}

}  // namespace

// ---- XmlDomNode ----------------------------------------------------------

XmlDomNode XmlDomNode::FindNamedChildElementNodeRecursive(const CVString &name, int n) const {
  // n counts matches from zero in document order, nested ones included, and the start node itself
  // is not a candidate. In <r><x><x/></x><x/></r>, searching from r for x with n = 1 gives the
  // inner x.
  if (m_pNode == nullptr || n < 0 || name.IsEmpty()) return XmlDomNode();
  const std::string wanted = name.GetAsMultiByte(kCodePageUtf8);
  const bool qualified = wanted.find(':') != std::string::npos;

  const pugi::xml_node root(m_pNode);
  int seen = 0;
  for (pugi::xml_node cur = root.first_child(); cur; cur = NextBelow(cur, root)) {
    if (cur.type() != pugi::node_element || !NameMatches(cur.name(), wanted, qualified)) continue;
    if (seen == n) return XmlDomNode(cur.internal_object());
    ++seen;
  }
  return XmlDomNode();
}

// Joins the text of all levels below the node: <a>x<b>y</b>z</a> gives "xyz". A node without
// children gives an empty string.
CVString XmlDomNode::GetTextValue() const {
  if (m_pNode == nullptr) return CVString();
  const pugi::xml_node root(m_pNode);
  std::string text;
  for (pugi::xml_node cur = root.first_child(); cur; cur = NextBelow(cur, root)) {
    if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) text += cur.value();
  }
  return CVString::FromAnsi(text);
}

CVString XmlDomNode::GetName() const {
  if (m_pNode == nullptr) return CVString();
  const pugi::xml_node node(m_pNode);
  // The name keeps its namespace prefix; the document node and other non-elements give an empty
  // string.
  return node.type() == pugi::node_element ? CVString::FromAnsi(node.name()) : CVString();
}

// ---- MicrosoftXmlParser --------------------------------------------------

struct MicrosoftXmlParser::Impl {
  // Owns the tree that XmlDomNode handles point into, so a handle must not be used after the next
  // parse or after the parser is destroyed.
  pugi::xml_document document;
  bool bParsed = false;
  std::string strError;
  // Stays -1 unless pugixml itself reported the error.
  long long nErrorOffset = -1;
};

MicrosoftXmlParser::MicrosoftXmlParser(const CVString &name, bool preserveWhiteSpace)
    : m_strName(name), m_bPreserveWhiteSpace(preserveWhiteSpace), m_upImpl(std::make_unique<Impl>()) {}

MicrosoftXmlParser::~MicrosoftXmlParser() = default;
// A move hands over the Impl pointer, so the tree keeps its address and existing handles stay
// usable with the new owner. The source is left without an Impl, which is why the methods below
// test for null.
MicrosoftXmlParser::MicrosoftXmlParser(MicrosoftXmlParser &&other) noexcept = default;
MicrosoftXmlParser &MicrosoftXmlParser::operator=(MicrosoftXmlParser &&other) noexcept = default;

bool MicrosoftXmlParser::parse(const uint8_t *data, size_t size) {
  return ParseBuffer(data, size, false);
}

bool MicrosoftXmlParser::parse(const std::string &bytes) {
  return ParseBuffer(bytes.data(), bytes.size(), false);
}

bool MicrosoftXmlParser::parse(const CVString &text) {
  const std::string utf8 = text.GetAsMultiByte(kCodePageUtf8);
  return ParseBuffer(utf8.data(), utf8.size(), true);
}

bool MicrosoftXmlParser::ParseBuffer(const void *data, size_t size, bool forceUtf8) {
  // Lets a moved-from parser be used again.
  if (!m_upImpl) m_upImpl = std::make_unique<Impl>();
  Impl &impl = *m_upImpl;
  // Clearing the old result before any check means a rejected input can't leave the previous
  // document readable.
  impl.document.reset();
  impl.bParsed = false;
  impl.nErrorOffset = -1;

  // Checks of our own before the parser sees the bytes.
  if (data == nullptr || size == 0) {
    impl.strError = "empty document";
    return false;
  }
  if (size > kMaxDocumentSize) {
    impl.strError = "document larger than the limit";
    return false;
  }

  // Without parse_ws_pcdata, pugixml drops text nodes that hold only white space.
  const unsigned options = kParseOptions | (m_bPreserveWhiteSpace ? pugi::parse_ws_pcdata : 0u);
  const pugi::xml_parse_result result =
      impl.document.load_buffer(data, size, options, forceUtf8 ? pugi::encoding_utf8 : pugi::encoding_auto);
  if (!result) {
    impl.strError = result.description();
    impl.nErrorOffset = static_cast<long long>(result.offset);
    // A failed load can leave a partial tree, which is discarded here.
    impl.document.reset();
    return false;
  }
  impl.strError.clear();
  impl.bParsed = true;
  return true;
}

XmlDomNode MicrosoftXmlParser::getDocument() const {
  if (!m_upImpl || !m_upImpl->bParsed) return XmlDomNode();
  return XmlDomNode(m_upImpl->document.internal_object());
}

// Gives the root element, whereas getDocument gives the node above it, which can also hold
// top-level comments.
XmlDomNode MicrosoftXmlParser::getDocumentElement() const {
  if (!m_upImpl || !m_upImpl->bParsed) return XmlDomNode();
  return XmlDomNode(m_upImpl->document.document_element().internal_object());
}

// Empty before the first parse and after a successful one.
CVString MicrosoftXmlParser::GetErrorDescription() const {
  return m_upImpl ? CVString::FromAnsi(m_upImpl->strError) : CVString();
}

long long MicrosoftXmlParser::GetErrorOffset() const {
  return m_upImpl ? m_upImpl->nErrorOffset : -1;
}

// The class constants are defined here too, so that v2utilZY.dll exports
// them: MinGW imports a constant of an imported class as data whenever a
// caller binds it to a reference.
constexpr size_t MicrosoftXmlParser::kMaxDocumentSize;
