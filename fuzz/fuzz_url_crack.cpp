// libFuzzer target: arbitrary text through VHttp's URL operations (full
// URL split, path re-encoding through the crack / build / crack round trip,
// the underscore escapes and their percent form) and the transport's host
// check. The escapes must come back exactly: percent-decoding the converted
// escape of a text without '%' gives the text again.
#include <v2coms/vhttp.h>

#include <platform/http_transport.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

class VHttpTestPeer {
 public:
  static void Run(const CVString &host, const CVString &text) {
    VHttp http(nullptr, nullptr);
    CVString splitHost;
    CVString splitPath;
    http.SplitFullUrlIntoParts(text, splitHost, splitPath);
    for (HTTP_DOWNLOAD_PROTOCOLS protocol : {PROTOCOL_HTTP, PROTOCOL_HTTPS}) {
      CVString path = text;
      if (!http.EncodeUrlPathAndExtraInfo(host, protocol, path) && !(path == text)) std::abort();
    }
    CVString escaped = text;
    VHttp::UnderscoreEncodeStringForUseAsUrlParameter(escaped);
    VHttp::ConvertUnderscoreEncodingToPercentEncoding(escaped);
    if (text.Find(u'%') < 0 && !(Decode(escaped) == text)) std::abort();
  }

 private:
  static CVString Decode(const CVString &text) {
    std::u16string out;
    const std::u16string &in = text.Str();
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] == u'%' && i + 2 < in.size()) {
        const std::u16string hex = in.substr(i + 1, 2);
        static constexpr struct {
          const char16_t *hex;
          char16_t character;
        } kEscapes[] = {{u"26", u'&'}, {u"3D", u'='}, {u"3F", u'?'}, {u"2F", u'/'}, {u"3A", u':'}};
        bool known = false;
        for (const auto &escape : kEscapes) {
          if (hex == escape.hex) {
            out.push_back(escape.character);
            known = true;
          }
        }
        if (!known) std::abort();
        i += 2;
      } else {
        out.push_back(in[i]);
      }
    }
    return CVString(out);
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  // The first line is a host, the rest a path or URL.
  const size_t newline = input.find('\n');
  const std::string_view host = input.substr(0, newline);
  const std::string_view rest = newline == std::string_view::npos ? input : input.substr(newline + 1);
  (void)platform::IsValidHttpHost(host);
  VHttpTestPeer::Run(CVString::FromAnsi(host), CVString::FromAnsi(rest));
  return 0;
}
