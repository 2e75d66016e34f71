// The attribute document of a device's HTTP attribute service: what the
// HTTP identification takes from it.
#include "devicediscovery_attributes_internal.h"

#include <v2util/xmlparser.h>

#include <exception>

namespace devicediscovery {

namespace {

// The parser's label.
constexpr const char16_t *kParserName = u"Don't know";

// Dotted digits with no empty component ("1.3.6.1.4.1.2435.2.3.9.1").
bool IsDottedOid(const CVString &text) {
  if (text.IsEmpty() || text.GetLength() > kMaxSysObjectIdChars) return false;
  bool lastWasDigit = false;
  for (char16_t ch : text.Str()) {
    if (ch >= u'0' && ch <= u'9') {
      lastWasDigit = true;
    } else if (ch == u'.' && lastWasDigit) {
      lastWasDigit = false;
    } else {
      return false;
    }
  }
  return lastWasDigit;
}

// The text of the first element named name below root; false when there
// is none.
bool FindText(const XmlDomNode &root, const char16_t *name, CVString &text) {
  const XmlDomNode node = root.FindNamedChildElementNodeRecursive(name, 0);
  if (!node) return false;
  text = node.GetTextValue();
  return true;
}

bool ReadSysObjectId(const XmlDomNode &root, AttributeDocument &document) {
  CVString text;
  if (!FindText(root, u"sys-obj-id", text)) return false;
  // Devices write the OID with surrounding white space or a leading dot
  // now and then; what is left must be a dotted OID.
  text.Trim();
  if (text.GetAt(0) == u'.') text = text.Mid(1);
  if (!IsDottedOid(text)) return false;
  document.strSysObjectId = text;
  return true;
}

bool ReadName(const XmlDomNode &root, const char16_t *name, CVString &out) {
  CVString text;
  if (!FindText(root, name, text)) return false;
  out = text.Left(kMaxAttributeChars);
  return true;
}

}  // namespace

bool ReadAttributeDocument(const uint8_t *data, size_t size, AttributeDocument &document) {
  document = AttributeDocument();
  if (!data || size == 0 || size > kMaxAttributeDocumentBytes) return false;
  try {
    MicrosoftXmlParser parser(kParserName, false);
    if (!parser.parse(data, size)) return false;
    const XmlDomNode root = parser.getDocumentElement();
    if (!root) return false;
    AttributeDocument read;
    read.bHasSysObjectId = ReadSysObjectId(root, read);
    read.bHasPrinterName = ReadName(root, u"printer-name", read.strPrinterName);
    read.bHasMakeAndModel = ReadName(root, u"printer-make-and-model", read.strMakeAndModel);
    // A well-formed page that names none of them (a web server's error or
    // index page) identifies nothing.
    if (!read.bHasSysObjectId && !read.bHasPrinterName && !read.bHasMakeAndModel) return false;
    document = std::move(read);
    return true;
  } catch (const std::exception &) {
    document = AttributeDocument();
    return false;
  }
}

}  // namespace devicediscovery
