// MicrosoftXmlParser and XmlDomNode: a small DOM reader for the XML replies
// of devices and services (cloud replies, device attribute lists).
#pragma once

#include <v2util/bytebuffer.h>
#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
struct xml_node_struct;
}

// A handle to one node (the document or an element) of a parsed document.
// It does not own the node: it stays valid while the MicrosoftXmlParser that
// made it lives and until that parser's next parse; using it after that is
// undefined. A default-constructed handle is "none": every lookup on it
// gives none and every text is empty. Handles are cheap to copy.
class V2UTIL_API XmlDomNode {
 public:
  XmlDomNode() = default;
  explicit XmlDomNode(pugi::xml_node_struct *node) : m_pNode(node) {}

  bool IsValid() const { return m_pNode != nullptr; }
  explicit operator bool() const { return IsValid(); }

  // The n-th element (counting from 0, in document order) named name
  // anywhere below this node, this node itself excluded; none when there
  // are not n + 1 such elements, n is negative or name is empty.
  // A name without a colon matches elements by their local name, with or
  // without a namespace prefix ("Alert" matches <Alert> and <a:Alert>); a
  // name with a colon matches the prefixed name exactly. Matching is case
  // sensitive. Runs without recursion, so deep documents are safe.
  XmlDomNode FindNamedChildElementNodeRecursive(const CVString &name, int n) const;

  // The text content: every character-data and CDATA section below this
  // node concatenated in document order, entities and character references
  // replaced. Text that is not valid UTF-8 is read as Latin-1, one byte to
  // one character. Empty for none or an element without text.
  CVString GetTextValue() const;

  // The element's name as written, prefix included; empty for the
  // document node and for none.
  CVString GetName() const;

  pugi::xml_node_struct *GetHandle() const { return m_pNode; }

 private:
  pugi::xml_node_struct *m_pNode = nullptr;
};

// Parses one XML document and owns it; the XmlDomNode handles it gives out
// point into it. One instance is used by one thread at a time. Failures
// are return values; no exception leaves it and no error-store code is set.
//
// Safety: document type declarations are skipped, never processed, so
// entities declared in them are not expanded (a reference to one stays as
// its literal text "&name;") and nothing external is ever fetched; only
// the five predefined entities and character references are replaced.
// Processing instructions and comments are dropped. Input is bounded by
// kMaxDocumentSize.
class V2UTIL_API MicrosoftXmlParser {
 public:
  // Largest document accepted, in bytes as given to parse.
  static constexpr size_t kMaxDocumentSize = 16u * 1024u * 1024u;

  // name only labels the parser (for diagnostics). preserveWhiteSpace keeps
  // text nodes made of white space alone; when false they are dropped (text
  // with other characters keeps all its spaces either way).
  explicit MicrosoftXmlParser(const CVString &name = CVString(), bool preserveWhiteSpace = false);
  ~MicrosoftXmlParser();
  MicrosoftXmlParser(const MicrosoftXmlParser &) = delete;
  MicrosoftXmlParser &operator=(const MicrosoftXmlParser &) = delete;
  // Moving keeps the handles of the parsed document valid (they then
  // belong to the destination); the source is left empty.
  MicrosoftXmlParser(MicrosoftXmlParser &&other) noexcept;
  MicrosoftXmlParser &operator=(MicrosoftXmlParser &&other) noexcept;

  // Parses size bytes of XML, replacing any earlier document (whose
  // handles become invalid). The encoding is taken from a byte-order mark
  // or the XML declaration (UTF-8, UTF-16, UTF-32, Latin-1); otherwise the
  // bytes are UTF-8, the ANSI code page. Returns false, leaving an empty
  // document, when the input is empty, larger than kMaxDocumentSize, not
  // well-formed, or has no element.
  bool parse(const uint8_t *data, size_t size);
  bool parse(const std::vector<uint8_t> &bytes) { return parse(bytes.data(), bytes.size()); }
  bool parse(const std::string &bytes);
  bool parse(const ByteBuffer &bytes) { return parse(bytes.getLpbyte(), bytes.getDword()); }
  // Parses wide text; an encoding named in its XML declaration is ignored.
  bool parse(const CVString &text);

  // The document node (lookups on it also find the root element), or none
  // before a successful parse.
  XmlDomNode getDocument() const;
  // The root element, or none before a successful parse.
  XmlDomNode getDocumentElement() const;

  const CVString &GetName() const { return m_strName; }
  // Why the last parse failed (empty after a success) and the byte offset
  // at which the fault was found (-1 when none).
  CVString GetErrorDescription() const;
  long long GetErrorOffset() const;

 private:
  struct Impl;
  bool ParseBuffer(const void *data, size_t size, bool forceUtf8);

  CVString m_strName;
  bool m_bPreserveWhiteSpace;
  std::unique_ptr<Impl> m_upImpl;
};
