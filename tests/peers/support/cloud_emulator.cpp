// CloudEmulator: the listener, the HTTP reading, the request checks and
// the service's XML documents.
#include "cloud_emulator.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace peers {

namespace {

// Covers head and body together and is checked before each read. A request that is still
// incomplete when it is reached is recorded as a deviation and gets no answer.
constexpr size_t kMaxRequestBytes = 8 * 1024 * 1024;
constexpr std::chrono::milliseconds kIoTimeout{5000};
// Paths beginning with this go to AnswerLogin; the longer constants below select the step there.
constexpr char kLoginPrefix[] = "/CommonLoginService.svc";
// The address follows the equals sign directly, so the rest of the path is the address.
constexpr char kLookupPrefix[] = "/CommonLoginService.svc/EmailLookup/email=";
constexpr char kAuthenticatePath[] = "/CommonLoginService.svc/Authenticate";
constexpr char kVerifyPath[] = "/CommonLoginService.svc/Verify";
constexpr char kResetPrefix[] = "/CommonLoginService.svc/PasswordReset/";
constexpr char kDocumentNamespace[] = "http://schemas.datacontract.org/2004/07/Vimor.Cloud.Print";
constexpr char kArraysNamespace[] = "http://schemas.microsoft.com/2003/10/Serialization/Arrays";
constexpr char kSerializationNamespace[] = "http://schemas.microsoft.com/2003/10/Serialization/";
// Compared as a whole string, so other spacing or another charset spelling in the client's header
// is a deviation.
constexpr char kFormContentType[] = "application/xml; charset=utf-8";

// One pass over the input, so the ampersand of an entity just written is not escaped again: "a<b"
// becomes "a&lt;b". ParseForm undoes the same five entities.
std::string XmlText(const std::string &text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// RFC 3986 percent-encoding: everything but the unreserved characters.
std::string UriEncode(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes above 127 valid for isalnum and keeps the hex index within 0 to
  // 15.
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      // High half first: a space, 0x20, becomes %20. UTF-8 text is encoded byte by byte, so C3 A9
      // becomes %C3%A9.
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

std::string Lower(std::string text) {
  // tolower is defined only for unsigned char values and EOF, hence the inner cast.
  for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string Element(const std::string &name, const std::string &text) {
  // The text is escaped but the name is not, so nested elements have to be joined as strings
  // around this call and not passed in as text.
  return "<" + name + ">" + XmlText(text) + "</" + name + ">";
}

std::string Document(const std::string &root, const std::string &content) {
  // The content is inserted as it is and must already be XML. Its unprefixed elements inherit the
  // default namespace set here.
  return "<" + root + " xmlns=\"" + kDocumentNamespace +
         "\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">" + content + "</" + root + ">";
}

// One input of a login form as the service describes it. What the client sends back depends on
// required and visible, as the entry checks in AnswerLogin show.
struct Field {
  std::string name;
  std::string value;
  bool required;
  bool secure;
  bool visible;
  std::string label;
  std::string placeHolder;
  bool keyboardType;  // write a KeyboardType element
};

std::string FieldXml(const Field &field) {
  // The flags are spelled in different ways: "True" for secure, " true " with spaces for visible,
  // plain "true" for required. A client has to trim and ignore case to read them alike.
  std::string xml = "<UIParam>" + Element("Description", field.label + " of the account") +
                    Element("DictionaryName", field.name) + Element("DictionaryValue", field.value) +
                    Element("IsRequired", field.required ? "true" : "false") +
                    Element("IsSecure", field.secure ? "True" : "false") +
                    Element("IsVisible", field.visible ? " true " : "false");
  // Left out for some fields, so a client meets forms both with and without this element.
  if (field.keyboardType) xml += Element("KeyboardType", "Default");
  return xml + Element("Label", field.label) + Element("PlaceHolder", field.placeHolder) + "</UIParam>";
}

std::string Http(int status, const std::string &reason, const std::string &type, const std::string &body) {
  // The length is taken from the finished body, so callers must do their escaping and padding
  // before this call.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string XmlAnswer(int status, const std::string &body) {
  // Only 200 gets the reason "OK"; the other codes share the word "Error".
  return Http(status, status == 200 ? "OK" : "Error", "application/xml; charset=utf-8", body);
}

std::string ErrorDocument(const std::string &detail, const std::string &code) {
  // Also sent with status 200, for an unknown company, a wrong code and the password reset, so a
  // client has to look at the root element and not at the status alone.
  return Document("Error", Element("Detail", detail) + Element("VmrErrorCode", code));
}

// The answer to a request that failed its checks. The reason is found in Deviations, not in the
// reply.
const std::string kRefused = Http(400, "Bad Request", "text/plain", "deviation");

}  // namespace

CloudEmulator::CloudEmulator(CloudEmulatorOptions options) : m_options(std::move(options)) {}

CloudEmulator::~CloudEmulator() {
  // The loop is ended while the members its callback uses still exist.
  Stop();
}

bool CloudEmulator::Fail(const std::string &why) {
  m_strError = why;
  return false;
}

void CloudEmulator::Deviation(const std::string &what) {
  // The mutex is not recursive, so callers release it before recording a deviation.
  std::lock_guard lock(m_mutex);
  m_vDeviations.push_back(what);
}

std::vector<CloudRequest> CloudEmulator::Requests() const {
  // A copy is returned under the lock, so a test can look at it while further requests are served.
  std::lock_guard lock(m_mutex);
  return m_vRequests;
}

std::vector<std::string> CloudEmulator::Deviations() const {
  std::lock_guard lock(m_mutex);
  return m_vDeviations;
}

int CloudEmulator::CountRequests(const std::string &path) const {
  std::lock_guard lock(m_mutex);
  // The path must match exactly. Refused requests count too, since they are recorded before they
  // are judged.
  return static_cast<int>(std::count_if(m_vRequests.begin(), m_vRequests.end(),
                                        [&](const CloudRequest &request) { return request.path == path; }));
}

void CloudEmulator::SetPrimaryMode(CloudBaseMode mode) {
  // Answer reads the mode under the same lock, once per request, so a change applies to requests
  // answered after it and not to one already being answered.
  std::lock_guard lock(m_mutex);
  m_options.primary = mode;
}

void CloudEmulator::SetSecondaryMode(CloudBaseMode mode) {
  std::lock_guard lock(m_mutex);
  m_options.secondary = mode;
}

std::string CloudEmulator::LoginServiceUrl() const {
  // Ends without the equals sign that the lookup path has, so the client adds "=" and the address.
  // The host is known only after Start has claimed one.
  return "https://" + m_strAddress + kLoginPrefix + "/EmailLookup/email";
}

std::string CloudEmulator::FormBody(const std::vector<std::pair<std::string, std::string>> &entries) {
  // Line ends and indentation are part of the format: ParseForm accepts just this layout, and
  // AnswerLogin rebuilds the body with this function to compare it byte for byte.
  std::string body = "<ArrayOfKeyValueOfstringstring xmlns=\"" + std::string(kArraysNamespace) + "\">\r\n";
  for (const auto &[key, value] : entries) {
    // Values are escaped, keys are written as given.
    body += " <KeyValueOfstringstring>\r\n  <Key>" + key + "</Key>\r\n  <Value>" + XmlText(value) +
            "</Value>\r\n </KeyValueOfstringstring>\r\n";
  }
  return body + "</ArrayOfKeyValueOfstringstring>";
}

std::string CloudEmulator::Iso8601(int64_t seconds) {
  // Days since 1970 to a civil date (proleptic Gregorian calendar).
  int64_t days = seconds / 86400;
  // Division rounds towards zero, so a time before 1970 leaves a negative rest. For -1 the rest
  // becomes 86399 and the day -1, the last second of 1969.
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counts the days from 1 March of year 0, which puts the leap day at the end of a year. 1
  // January 1970 becomes day 719468.
  days += 719468;
  // An era is 400 years, or 146097 days. The adjustment for negative days makes the division round
  // down. Day 719468 falls in era 4, as day 135080 of it.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // The leap days are taken out before dividing by 365, which gives a year from 0 to 399. Day
  // 135080 gives 369.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  // The day within a year that starts on 1 March, from 0: here 135080 - 134774 = 306.
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months are numbered from March as 0 to February as 11; five months from March take 153 days.
  // Day 306 gives month 10, which is January, and day 1.
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the March before, so they need one more:
  // 369 + 1600 + 1 = 1970.
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];
  // The fraction is a fixed seven digits, so a client must cope with more than milliseconds. A
  // rest of 3661 seconds prints as 01:01:01.
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.1234567Z",
                static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return text;
}

// The steps build on each other: the address is claimed first, the certificate is made for it, and
// the port is opened once the TLS context is loaded.
bool CloudEmulator::Start() {
  if (m_dir.Path().empty()) return Fail("no temporary directory");
  m_strAddress = ClaimLoopbackAddress(kCloudEmulatorThirdOctet, {443}, m_lock);
  if (m_strAddress.empty()) return Fail("no free loopback address for the service");
  if (!MakeTestCertificates(m_dir.Path(), m_strAddress, "v2coms cloud test CA", "", m_strError) ||
      !m_tls.Load(m_dir.Path(), m_strError)) {
    // Both helpers were given m_strError for their message, so it is not replaced here.
    return false;
  }
  if (!m_loop.Listen(m_strAddress, 443)) return Fail("cannot listen on port 443");
  const bool started = m_loop.Start(
      kIoTimeout, [this](ServerConnection &connection, size_t) { HandleConnection(connection); });
  return started || Fail("eventfd failed");
}

void CloudEmulator::Stop() {
  // Connections use the TLS context and the claimed address, so the loop is stopped before either
  // is given up.
  m_loop.Stop();
  m_tls.Reset();
  m_lock.Release();
}

void CloudEmulator::HandleConnection(ServerConnection &connection) {
  // A client that refuses the certificate ends the handshake: no request.
  if (!connection.AcceptTls(m_tls.Get())) return;

  // The head, then a body of its Content-Length, bounded in size and time.
  std::string raw;
  char buffer[16384];
  // Until the head is complete both positions are npos, meaning not known yet.
  size_t headEnd = std::string::npos;
  size_t wanted = std::string::npos;
  CloudRequest request;
  while (raw.size() < kMaxRequestBytes) {
    if (headEnd == std::string::npos) {
      headEnd = raw.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        // The request line and the header lines, names in lower case.
        const std::string head = raw.substr(0, headEnd + 2);
        const size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        const size_t space1 = line.find(' ');
        const size_t space2 = line.rfind(' ');
        // The path lies between the first and the last space. In "GET / HTTP/1.1" they are at 3
        // and 5, leaving one character. With a single space both positions are equal and the line
        // is turned down.
        if (space1 == std::string::npos || space2 <= space1 || line.substr(space2 + 1) != "HTTP/1.1") {
          Deviation("request line: " + line);
          // The connection ends without an answer, and the request does not appear in Requests.
          return;
        }
        request.method = line.substr(0, space1);
        request.path = line.substr(space1 + 1, space2 - space1 - 1);
        size_t at = lineEnd + 2;
        while (at < head.size()) {
          const size_t end = head.find("\r\n", at);
          const std::string header = head.substr(at, end - at);
          at = end + 2;
          const size_t colon = header.find(':');
          if (colon == std::string::npos) {
            Deviation("header line without a colon: " + header);
            continue;
          }
          // Names are stored in lower case, which is why the checks look them up in lower case.
          std::string name = Lower(header.substr(0, colon));
          std::string value = header.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          // Only recorded: reading goes on and the later value replaces the earlier one.
          if (request.headers.count(name)) Deviation("header " + name + " sent twice");
          request.headers[name] = value;
        }
        const auto length = request.headers.find("content-length");
        // Without a Content-Length the request is taken to end with its head, as a GET does.
        wanted = headEnd + 4 +
                 (length == request.headers.end() ? 0 : std::strtoul(length->second.c_str(), nullptr, 10));
      }
    }
    // Tested before reading, because after a complete request the client waits for the answer and
    // a further read would find nothing.
    if (wanted != std::string::npos && raw.size() >= wanted) break;
    const long n = connection.Read(buffer, sizeof buffer);
    // A closed, failed or stalled read ends the connection with nothing recorded.
    if (n <= 0) return;
    raw.append(buffer, static_cast<size_t>(n));
  }
  if (headEnd == std::string::npos || raw.size() < wanted) {
    Deviation("request incomplete or larger than " + std::to_string(kMaxRequestBytes) + " bytes");
    return;
  }
  // Cut to the announced length, so bytes received beyond it are dropped.
  request.body = raw.substr(headEnd + 4, wanted - headEnd - 4);
  {
    // Recorded before the answer is sent, so a test that has its reply already finds the request
    // in the list.
    std::lock_guard lock(m_mutex);
    m_vRequests.push_back(request);
  }
  const std::string answer = Answer(request);
  // An empty answer stands for a silent service: the method returns without writing a byte.
  if (!answer.empty()) connection.WriteAll(answer);
}

bool CloudEmulator::CheckCommonHeaders(const CloudRequest &request, bool post, bool authorized,
                                       const std::string &contentType) {
  // The result is whether this count stays the same. The checks do not stop at the first
  // difference, so a test sees every header that is wrong.
  const size_t before = Deviations().size();
  const auto expect = [&](const std::string &name, const std::string &value) {
    const auto found = request.headers.find(name);
    // Values are compared exactly, including case, and a missing header is reported apart from a
    // wrong one.
    if (found == request.headers.end()) {
      Deviation(request.path + ": no " + name + " header");
    } else if (found->second != value) {
      Deviation(request.path + ": " + name + ": " + found->second + " (expected " + value + ")");
    }
  };
  const auto absent = [&](const std::string &name) {
    if (request.headers.count(name)) Deviation(request.path + ": unexpected " + name + " header");
  };
  // The expected method depends on the operation, so a right path with the wrong method is a
  // deviation as well.
  if (request.method != (post ? "POST" : "GET")) Deviation(request.path + ": method " + request.method);
  expect("user-agent", "Vimor Print Driver/" + m_options.driverVersion);
  expect("accept", "application/xml");
  expect("accept-language", m_options.language);
  expect("appid", m_options.appId);
  if (post) {
    expect("content-type", contentType);
    expect("content-length", std::to_string(request.body.size()));
  } else {
    absent("content-type");
    if (!request.body.empty()) Deviation(request.path + ": a GET with a body");
  }
  if (authorized) {
    // The header has to be the bare token, with no scheme word before it.
    expect("authorization", m_options.token);
  } else {
    // A token sent where none is wanted, as on the login and configuration requests, is a
    // deviation.
    absent("authorization");
  }
  return Deviations().size() == before;
}

bool CloudEmulator::ParseForm(const std::string &body,
                              std::vector<std::pair<std::string, std::string>> &entries) {
  // Exactly the service's serialisation: the opening line, entries of the
  // fixed layout, the closing tag; values are XML text.
  const std::string open =
      "<ArrayOfKeyValueOfstringstring xmlns=\"" + std::string(kArraysNamespace) + "\">\r\n";
  const std::string close = "</ArrayOfKeyValueOfstringstring>";
  const std::string entryOpen = " <KeyValueOfstringstring>\r\n  <Key>";
  const std::string keyClose = "</Key>\r\n  <Value>";
  const std::string entryClose = "</Value>\r\n </KeyValueOfstringstring>\r\n";
  entries.clear();
  // compare copes with a body shorter than the opening line: it simply differs.
  if (body.compare(0, open.size(), open) != 0) {
    Deviation("form body does not begin with the array element line");
    return false;
  }
  size_t at = open.size();
  // The position only moves to the end of text that was found, so it never passes the end of the
  // body, where compare would throw.
  while (body.compare(at, entryOpen.size(), entryOpen) == 0) {
    at += entryOpen.size();
    const size_t keyEnd = body.find(keyClose, at);
    // Leaving the loop inside an entry means the closing tag cannot match at this position, so the
    // check after the loop reports the broken form.
    if (keyEnd == std::string::npos) break;
    const std::string key = body.substr(at, keyEnd - at);
    at = keyEnd + keyClose.size();
    const size_t valueEnd = body.find(entryClose, at);
    if (valueEnd == std::string::npos) break;
    std::string value = body.substr(at, valueEnd - at);
    at = valueEnd + entryClose.size();
    // Back from XML text; a bare "<" or ">" would not be text.
    if (value.find_first_of("<>\"'") != std::string::npos) Deviation("form value not escaped: " + value);
    std::string plain;
    // Decoded in one pass, so the result of one entity is not read again: "&amp;lt;" becomes
    // "&lt;" and not "<".
    for (size_t i = 0; i < value.size();) {
      static const std::pair<const char *, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool replaced = false;
      for (const auto &[entity, ch] : kEntities) {
        if (value.compare(i, std::strlen(entity), entity) == 0) {
          plain += ch;
          i += std::strlen(entity);
          replaced = true;
          break;
        }
      }
      if (!replaced) {
        // Recorded, and the character is kept as it stands so that the rest of the value can still
        // be read.
        if (value[i] == '&') Deviation("form value with a bare &: " + value);
        plain += value[i++];
      }
    }
    // Order and duplicates are kept, since the callers check the position and number of the
    // entries.
    entries.emplace_back(key, plain);
  }
  // The rest of the body has to be the closing tag and nothing more, so even a line end after it
  // is a deviation.
  if (body.compare(at, std::string::npos, close) != 0) {
    Deviation("form body does not end with the closing tag after its entries");
    return false;
  }
  return true;
}

std::string CloudEmulator::Answer(const CloudRequest &request) {
  // The modes are copied under the lock and the lock is released, because the handlers below
  // record deviations, which takes the same mutex.
  CloudBaseMode primary, secondary;
  {
    std::lock_guard lock(m_mutex);
    primary = m_options.primary;
    secondary = m_options.secondary;
  }
  if (request.path.rfind(kLoginPrefix, 0) == 0) return AnswerLogin(request);
  // The prefix ends in a slash, but the base passed on does not, so the operation cut from the
  // path keeps its leading slash.
  if (request.path.rfind("/primary/", 0) == 0) return AnswerJobService(request, "/primary", primary);
  if (request.path.rfind("/secondary/", 0) == 0) return AnswerJobService(request, "/secondary", secondary);
  Deviation("request for an unknown path: " + request.path);
  return kRefused;
}

// The login runs from lookup to password form to code form, but no state is kept between the
// steps: each request is judged by its own content, and the session value is a constant.
std::string CloudEmulator::AnswerLogin(const CloudRequest &request) {
  const std::string base = "https://" + m_strAddress + kLoginPrefix;
  if (request.path.rfind(kLookupPrefix, 0) == 0) {
    if (!CheckCommonHeaders(request, false, false, "")) return kRefused;
    const std::string address = request.path.substr(std::strlen(kLookupPrefix));
    // The address is compared in its XML-escaped form, so an ampersand in it is expected as
    // "&amp;" in the path.
    if (address != XmlText(m_options.email)) {
      return XmlAnswer(404, ErrorDocument("No account is registered for this address.", "ACC-404"));
    }
    // The first form: a password, the company (its hint is the client's
    // to fill in), a hidden session value that must come back, and a
    // field that is neither required nor visible (must not come back).
    const std::string fields = FieldXml({"password", "", true, true, true, "Password", "Password", true}) +
                               FieldXml({"companyid", "", true, false, true, "Company", "", false}) +
                               FieldXml({"session", "s-7f3a", true, false, false, "Session", "", true}) +
                               FieldXml({"hint", "do-not-send", false, false, false, "Hint", "", true});
    // The padding lengthens the description to make a large answer. The URLs carry spaces and
    // extra slashes that the client has to strip: the next step is recognised only by its exact
    // path.
    const std::string body =
        Document("AuthenticationResponse",
                 Element("Description",
                         "Sign in to Vimor Cloud Printing" + std::string(m_options.lookupPaddingBytes, '.')) +
                     Element("IsStep", "true") + Element("IsThirdPartyAuthentication", "false") +
                     "<PasswordReset>" + Element("Label", "Forgot your password?") +
                     Element("URL", " " + base + "/PasswordReset/" + UriEncode(m_options.email) + "/ ") +
                     "</PasswordReset>" + Element("ServiceURL", "  " + base + "/Authenticate// ") +
                     "<UIParamGroups><UIParamGroup>" + Element("Description", "Account") + "<UIParams>" +
                     fields + "</UIParams></UIParamGroup></UIParamGroups>");
    // The document is valid with or without the declaration, and the option lets a test try both.
    const std::string declaration =
        m_options.xmlDeclarationOnLookup ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>" : "";
    return XmlAnswer(200, declaration + body);
  }
  if (request.path.rfind(kResetPrefix, 0) == 0) {
    if (!CheckCommonHeaders(request, false, false, "")) return kRefused;
    // A success message in the form of an error document with status 200. The address after the
    // prefix is not looked at.
    return XmlAnswer(200, ErrorDocument("A reset link was sent to your address.", "RESET-SENT"));
  }
  std::vector<std::pair<std::string, std::string>> entries;
  if (request.path == kAuthenticatePath) {
    // The form is parsed only when the headers were right, so one wrong header does not bring
    // further deviations from the body.
    if (!CheckCommonHeaders(request, true, false, kFormContentType) || !ParseForm(request.body, entries)) {
      return kRefused;
    }
    // Required and visible fields in form order, then the address the
    // form did not carry: exactly once, at the end.
    if (entries.size() != 4 || entries[0].first != "password" || entries[1].first != "companyid" ||
        entries[2] != std::make_pair(std::string("session"), std::string("s-7f3a")) ||
        entries[3] != std::make_pair(std::string("email"), m_options.email)) {
      Deviation("password form entries differ from password, companyid, session, email");
      return kRefused;
    }
    // The entries may be right while the layout or the escaping is not. The body is rebuilt from
    // what was parsed; a difference is recorded, but the login still gets its normal answer.
    if (request.body != FormBody(entries)) Deviation("password form bytes differ");
    // Wrong credentials are normal test cases and not deviations. The password is judged before
    // the company, and the two fail differently: status 401 here, status 200 with an error
    // document below.
    if (entries[0].second != m_options.password) {
      return XmlAnswer(401, ErrorDocument("The password is not correct.", "AUTH-1"));
    }
    if (entries[1].second != m_options.companyId) {
      return XmlAnswer(200, ErrorDocument("Unknown company.", "AUTH-2"));
    }
    // The second form carries the address itself (hidden): it must come
    // back from the form, not once more at the end.
    const std::string fields =
        FieldXml({"code", "", true, false, true, "Verification code", "6 digits", false}) +
        FieldXml({"email", m_options.email, true, false, false, "E-mail", "", true});
    // IsStep stays true and ServiceURL now names the verification path, so the client has another
    // form to fill in before it gets a token.
    return XmlAnswer(200,
                     Document("AuthenticationResponse",
                              Element("Alert", "A verification code was sent to your phone.") +
                                  Element("Description", "Verification") + Element("IsStep", "true") +
                                  Element("ServiceURL", base + "/Verify") + "<UIParamGroups><UIParamGroup>" +
                                  Element("Description", "Enter the code") + "<UIParams>" + fields +
                                  "</UIParams></UIParamGroup></UIParamGroups>"));
  }
  if (request.path == kVerifyPath) {
    if (!CheckCommonHeaders(request, true, false, kFormContentType) || !ParseForm(request.body, entries)) {
      return kRefused;
    }
    // Two entries in all: a client that adds the address although the form already carried it
    // would send three and be refused.
    if (entries.size() != 2 || entries[0].first != "code" ||
        entries[1] != std::make_pair(std::string("email"), m_options.email)) {
      Deviation("verification form entries differ from code, email");
      return kRefused;
    }
    if (request.body != FormBody(entries)) Deviation("verification form bytes differ");
    if (entries[0].second != m_options.verificationCode) {
      return XmlAnswer(200, ErrorDocument("The code is not correct.", "AUTH-3"));
    }
    // Read once, so the two dates in the answer differ by exactly the configured lifetime.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The base URLs end in slashes, and the first has spaces around it. The client must trim them:
    // a path "/primary//Configuration" would give the operation "//Configuration", which the job
    // service does not know.
    return XmlAnswer(
        200,
        Document("AuthenticationResult",
                 Element("PrimaryURL", " " + PrimaryUrl() + "/ ") + Element("ReturnToken", m_options.token) +
                     Element("SecondaryURL", SecondaryUrl() + "//") +
                     Element("TokenCreationDate", Iso8601(now)) +
                     Element("TokenExpirationDate", Iso8601(now + m_options.tokenLifetimeSeconds))));
  }
  Deviation("request for an unknown login path: " + request.path);
  return kRefused;
}

std::string CloudEmulator::AnswerJobService(const CloudRequest &request, const std::string &base,
                                            CloudBaseMode mode) {
  // Decided before the headers are looked at, so a request to a silent or failing service adds no
  // deviation from this method.
  if (mode == CloudBaseMode::Silent) return std::string();
  // The body is HTML, so a client must go by the status and not try to read the document as XML.
  if (mode == CloudBaseMode::ServerError) {
    return Http(500, "Internal Server Error", "text/html",
                "<html><body><h1>500 Internal Server Error</h1></body></html>");
  }
  // "/primary/Job/Create" with the base "/primary" leaves "/Job/Create", so both services share
  // the code below.
  const std::string operation = request.path.substr(base.size());
  if (operation == "/Configuration") {
    // The configuration is asked for without a token; the two job operations below require it.
    if (!CheckCommonHeaders(request, false, false, "")) return kRefused;
    std::string types;
    for (const CloudMimeType &type : m_options.mimeTypes) {
      types += "<MimeType>" + Element("FileExtension", type.extension) +
               Element("MimeTypeValue", type.value) + "</MimeType>";
    }
    return XmlAnswer(
        200, Document("SystemConfiguration", Element("MaxFileSize", "104857600") + "<SupportedMimeTypes>" +
                                                 types + "</SupportedMimeTypes>"));
  }
  if (operation == "/Job/Create") {
    if (!CheckCommonHeaders(request, true, true, kFormContentType)) return kRefused;
    // The job name travels percent-encoded inside the element: "My Doc" is expected as "My%20Doc".
    // The encoding leaves no character that XML would need escaped. The answer gives the plain
    // name back.
    const std::string expected = "<string xmlns=\"" + std::string(kSerializationNamespace) + "\">" +
                                 UriEncode(m_options.expectedJobName) + "</string>";
    if (request.body != expected) {
      Deviation("job body: " + request.body + " (expected " + expected + ")");
      return kRefused;
    }
    return XmlAnswer(
        200, Document("Job", Element("ConfirmationPin", kPin) + Element("JobClient", kJobClient) +
                                 Element("JobId", kJobId) + Element("Name", m_options.expectedJobName) +
                                 Element("SubmissionDate", kSubmissionDate)));
  }
  // The job id is part of the path, so an upload to another job ends as an unknown path.
  if (operation == std::string("/Job/Part/Add/") + kJobId) {
    // The document's type by its extension, as the configuration lists it.
    std::string contentType = "application/raw";
    const size_t dot = m_options.expectedFileName.rfind('.');
    // The text after the last dot: "a.tar.gz" gives "gz". A name without a dot, or with its only
    // dot in front, has no extension.
    const std::string extension =
        dot == std::string::npos || dot == 0 ? "" : m_options.expectedFileName.substr(dot + 1);
    for (const CloudMimeType &type : m_options.mimeTypes) {
      // Case is ignored, so "PDF" finds "pdf", and the first matching entry decides.
      if (strcasecmp(type.extension.c_str(), extension.c_str()) == 0) {
        contentType = type.value;
        break;
      }
    }
    if (!CheckCommonHeaders(request, true, true, contentType)) return kRefused;
    const auto name = request.headers.find("filename");
    // The name is compared exactly as configured, without any encoding.
    if (name == request.headers.end() || name->second != m_options.expectedFileName) {
      Deviation("part upload: Filename header differs");
      return kRefused;
    }
    if (request.body != m_options.expectedDocument) {
      // The message gives the size and not the content, which may be large or binary.
      Deviation("part upload: the document bytes differ (" + std::to_string(request.body.size()) + " bytes)");
      return kRefused;
    }
    // The part repeats the extension and type worked out above and the received size, so a client
    // can compare them with what it sent.
    const std::string part =
        "<JobPart>" + Element("ConversionBlobId", "blob-77") +
        Element("FileName", m_options.expectedFileName) + Element("IsAdvertisement", "false") +
        Element("JobPartId", "P-1") + Element("JobPartNumber", "1") + "<MimeType>" +
        Element("FileExtension", extension) + Element("MimeTypeId", "7") +
        Element("MimeTypeValue", contentType) + Element("SupportedType", "true") + "</MimeType>" +
        Element("OriginalFileSize", std::to_string(request.body.size())) + "</JobPart>";
    return XmlAnswer(200, Document("ArrayOfJobPart", part));
  }
  // Reached for an unknown operation as well as for a part sent to another job id; both are
  // recorded and refused.
  Deviation("request for an unknown job path: " + request.path);
  return kRefused;
}

}  // namespace peers
