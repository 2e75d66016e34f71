// libFuzzer target: arbitrary bytes into MicrosoftXmlParser, as bytes and as
// wide text, followed by the lookups the cloud and device readers make.
#include <v2util/xmlparser.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Names the readers look up, with and without prefixes.
constexpr const char16_t *kNames[] = {
    u"Alert", u"UIParamGroup", u"UIParam", u"Description", u"sys-obj-id", u"v", u"a:Token", u"s:Body",
};

void Exercise(const MicrosoftXmlParser &parser) {
  const XmlDomNode document = parser.getDocument();
  const XmlDomNode root = parser.getDocumentElement();
  if (!document || !root) return;
  (void)root.GetTextValue();

  // The root's own name, looked up below the document and below the root.
  const CVString rootName = root.GetName();
  (void)document.FindNamedChildElementNodeRecursive(rootName, 0);
  (void)root.FindNamedChildElementNodeRecursive(rootName, 1);

  for (const char16_t *name : kNames) {
    for (int n = 0; n < 3; ++n) {
      const XmlDomNode found = root.FindNamedChildElementNodeRecursive(name, n);
      if (!found) break;
      (void)found.GetTextValue();
      (void)found.GetName();
      (void)found.FindNamedChildElementNodeRecursive(u"Label", 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MicrosoftXmlParser bytes(u"fuzz", false);
  if (bytes.parse(data, size)) Exercise(bytes);

  MicrosoftXmlParser wide(u"fuzz-wide", true);
  const CVString text = CVString::FromAnsi(std::string_view(reinterpret_cast<const char *>(data), size));
  if (wide.parse(text)) Exercise(wide);
  return 0;
}
