// The http verb: GET a URL to standard output or a file, or POST a file's
// bytes, through the library's HTTP engine, with a progress line on a
// terminal.
#include "arguments.h"
#include "commands.h"
#include "output_json.h"

#include <v2coms/vhttp.h>
#include <v2util/bytebuffer.h>
#include <v2util/console.h>
#include <v2util/simplefile.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

// HttpCommand checks the whole command line before it opens a file or a connection, so a usage
// mistake sends nothing. The repeatable --header options are taken out first, Arguments parses
// what is left, and ParseUrl and ParseTimeout turn text into values. One VHttp object then carries
// the single request, and Report reads the status and error number back from that same object, so
// it has to run after the request. The response buffer is filled by the engine and reaches the
// file, the JSON or standard output only in Report.
extern const char kHttpUsage[] =
    "http get URL [-o FILE] [--no-proxy] [--timeout MS] [--insecure]\n"
    "http post URL --data-file FILE [--header 'Name: value']... [-o FILE] [--timeout MS] [--insecure]\n"
    "     (URL: http://HOST/PATH or https://HOST/PATH; HOST/PATH uses the protocol remembered for HOST;\n"
    "      exit 0 when the request succeeded, 1 when it failed, 3 when the server answered 401)";

// Declared ahead of its definition because HttpVerb stores its address.
int HttpCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

constexpr int kExitUnauthorized = 3;
constexpr int kProgressWidth = 40;
// The file posted is read whole; a bound keeps a wrong name from filling
// memory.
constexpr uint32_t kMaxPostFileBytes = 256u * 1024u * 1024u;

const Verb &HttpVerb() {
  static const Verb verb = {"http", HttpCommand, kHttpUsage};
  return verb;
}

// A URL split for the engine: the protocol when the URL names one.
struct Target {
  // Still in the URL's own spelling; brackets around an IPv6 address are kept.
  std::string host;
  // Without its leading slash, and empty when the URL ends at the host.
  std::string path;
  // Empty when the URL has no scheme; HttpCommand then calls the engine overload that takes no
  // protocol.
  std::optional<HTTP_DOWNLOAD_PROTOCOLS> protocol;
};

bool ParseUrl(const std::string &url, Target &target, std::string &why) {
  std::string rest = url;
  const size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    std::string name = url.substr(0, scheme);
    // The scheme is compared in lower case. The cast to unsigned char is needed because tolower is
    // undefined for negative char values.
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "http") {
      target.protocol = PROTOCOL_HTTP;
    } else if (name == "https") {
      target.protocol = PROTOCOL_HTTPS;
    } else {
      why = "only http:// and https:// URLs are supported";
      return false;
    }
    rest = url.substr(scheme + 3);
  }
  // With no slash, find gives npos and substr(0, npos) takes the whole rest as host. The path
  // needs its own test, since npos + 1 wraps to 0 and would copy the host into it.
  const size_t slash = rest.find('/');
  target.host = rest.substr(0, slash);
  target.path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  if (target.host.empty()) {
    why = "the URL has no host";
    return false;
  }
  // Tells a port from the colons of an IPv6 address. "h:80" has a single colon and is refused;
  // "fe80::1" has several and passes. In "[::1]" the last colon is at 2, before the bracket at 4,
  // so it passes, but "[::1]:80" has one at 5 and is refused.
  const bool bracketed = target.host.front() == '[';
  const size_t colon = target.host.rfind(':');
  if (colon != std::string::npos &&
      (!bracketed ? target.host.find(':') == colon : colon > target.host.find(']'))) {
    why = "the engine speaks to ports 80 (http) and 443 (https) only: leave the port out";
    return false;
  }
  return true;
}

// A missing option means no limit (kInfinite). Zero is refused, also when written "000".
bool ParseTimeout(const std::optional<std::string> &text, uint32_t &timeoutMs) {
  timeoutMs = VHttp::kInfinite;
  if (!text) return true;
  // Nine digits at most: 999999999 fits in 32 bits, so the cast loses nothing and stoul cannot
  // throw on text that passed this test.
  if (text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos)
    return false;
  timeoutMs = static_cast<uint32_t>(std::stoul(*text));
  return timeoutMs > 0;
}

// A bar on standard error, redrawn when the percentage grows.
class TerminalProgress : public VHttpProgressSink {
 public:
  // The carriage return moves back to the line start, so each call overwrites the last bar. At 37
  // percent, 37 * 40 / 100 gives 14 marks and 26 blanks; values above 100 are drawn as 100 so that
  // the blank count cannot go negative.
  void OnDownloadProgress(int32_t percent) override {
    const int shown = percent > 100 ? 100 : percent;
    const int filled = shown * kProgressWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kProgressWidth - filled), ' ').c_str(), shown);
    std::fflush(stderr);
    m_bDrawn = true;
  }
  // Ends the bar's line so that later messages start on a fresh one. When no bar was drawn it
  // writes nothing, which avoids a stray empty line.
  void Finish() const {
    if (m_bDrawn) std::fputc('\n', stderr);
  }

 private:
  bool m_bDrawn = false;
};

// Splits the --header options off the words (they may repeat).
std::vector<std::string> TakeHeaders(std::vector<std::string> &words, std::string &why) {
  std::vector<std::string> headers;
  std::vector<std::string> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--header") {
      if (i + 1 >= words.size()) {
        why = "option --header needs a value";
        return {};
      }
      // The increment steps over the value, so it is not examined as an option or kept as a
      // positional word.
      headers.push_back(words[++i]);
    } else if (words[i].rfind("--header=", 0) == 0) {
      // 9 is the length of "--header=", so "--header=A: b" yields "A: b".
      headers.push_back(words[i].substr(9));
    } else {
      rest.push_back(words[i]);
    }
  }
  words.swap(rest);
  return headers;
}

const char *ResultName(HTTP_REQ_STATUS result) {
  switch (result) {
    case HTTP_REQ_OK:
      return "ok";
    case HTTP_REQ_FAILED:
      return "failed";
    case HTTP_REQ_UNAUTHORIZED:
      return "unauthorized";
  }
  return "failed";
}

// What a transport error number (VHttp::GetLastErrorCode) means, for the
// message of a failure.
std::string HttpErrorText(uint32_t error) {
  struct Entry {
    uint32_t code;
    const char *text;
  };
  static constexpr Entry kTexts[] = {
      {8, "the answer does not fit in memory"},
      {87, "invalid parameter (a header with a line break, or a path that cannot be sent)"},
      {12002, "timed out"},
      {12004, "internal error of the HTTP transport (is libcurl4 installed?)"},
      {12005, "invalid URL"},
      {12007, "the server name could not be resolved"},
      {12017, "stopped"},
      {12029, "cannot connect to the server"},
      {12030, "the connection was closed or reset"},
      {12152, "the server's answer is not valid HTTP"},
      {12156, "a redirection could not be followed"},
      {12175, "TLS failure (certificate not trusted, expired or for another name)"},
      {12183, "the server's headers are too long"},
  };
  for (const Entry &entry : kTexts) {
    if (entry.code == error) return std::string(entry.text) + " (" + std::to_string(error) + ")";
  }
  return "error " + std::to_string(error);
}

// Writes the body where it was asked for and reports the outcome.
int Report(const GlobalOptions &options, const std::string &url, HTTP_REQ_STATUS result, const VHttp &http,
           const ByteBuffer &body, const std::optional<std::string> &outFile) {
  // Written before any JSON is printed, so a failed write cannot follow a document that says "ok".
  if (result == HTTP_REQ_OK && outFile) {
    SimpleFile file(CVString::FromAnsi(*outFile), SimpleFile::kEncodingBytes);
    if (!file.WriteTheFile(body, SimpleFile::kAttributeNormal))
      return Fail(*outFile + ": cannot write the file (error " + std::to_string(file.GetLastError()) + ")");
  }
  if (options.bJson) {
    JsonWriter json;
    json.BeginObject().Key("url").String(url).Key("result").String(ResultName(result));
    json.Key("status").Number(http.GetStatusCode()).Key("bytes").Number(body.getDword());
    if (http.GetLastErrorCode() != 0) json.Key("error").Number(http.GetLastErrorCode());
    if (outFile) json.Key("file").String(*outFile);
    if (!outFile && result == HTTP_REQ_OK) {
      // The length is passed explicitly because a body may contain zero bytes and need not end in
      // one.
      json.Key("body").String(
          std::string_view(reinterpret_cast<const char *>(body.getLpbyte()), body.getDword()));
    }
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
  } else if (result == HTTP_REQ_OK && !outFile && body.getDword() > 0) {
    // Written as raw bytes with no newline added, so redirected output keeps the body's length.
    std::fwrite(body.getLpbyte(), 1, body.getDword(), stdout);
    std::fflush(stdout);
  }
  if (result == HTTP_REQ_OK) return kExitOk;
  if (!options.bJson) {
    // The order matters: a transport error is named before the status is looked at, since the
    // status may still hold its initial 200.
    if (result == HTTP_REQ_UNAUTHORIZED) {
      std::fprintf(stderr, "v2coms: %s: the server wants authentication (status 401)\n", url.c_str());
    } else if (http.GetLastErrorCode() != 0) {
      std::fprintf(stderr, "v2coms: %s: the request failed: %s\n", url.c_str(),
                   HttpErrorText(http.GetLastErrorCode()).c_str());
    } else if (http.GetStatusCode() != 200) {
      std::fprintf(stderr, "v2coms: %s: the request failed (status %u)\n", url.c_str(), http.GetStatusCode());
    } else {
      // No status other than the initial 200: nothing, or no complete
      // answer, came back.
      std::fprintf(stderr, "v2coms: %s: the request failed: no complete answer from the server\n",
                   url.c_str());
    }
  }
  return result == HTTP_REQ_UNAUTHORIZED ? kExitUnauthorized : kExitFailure;
}

}  // namespace

int HttpCommand(const GlobalOptions &options, const std::vector<std::string> &wordsIn) {
  // A copy, because TakeHeaders removes words from the list it is given.
  std::vector<std::string> words = wordsIn;
  std::string why;
  const std::vector<std::string> headers = TakeHeaders(words, why);
  if (!why.empty()) return UsageError(HttpVerb(), why);
  const Arguments args(words, {"-o", "--timeout", "--data-file"}, {"--no-proxy", "--insecure", "--bypass"});
  if (!args.Ok()) return UsageError(HttpVerb(), args.Error());
  const std::vector<std::string> &positional = args.Positional();
  if (positional.size() != 2 || (positional[0] != "get" && positional[0] != "post")) {
    return UsageError(HttpVerb(), "expected get or post and one URL");
  }
  const bool post = positional[0] == "post";
  const std::string &url = positional[1];
  Target target;
  if (!ParseUrl(url, target, why)) return UsageError(HttpVerb(), why);
  uint32_t timeoutMs = 0;
  if (!ParseTimeout(args.Value("--timeout"), timeoutMs)) {
    return UsageError(HttpVerb(), "--timeout takes a positive number of milliseconds");
  }
  // The first test catches post without a file and get with one. For post only that test can fail,
  // so the value of post is enough to choose the message.
  if (post != args.Has("--data-file") || (!post && !headers.empty())) {
    return UsageError(HttpVerb(),
                      post ? "post needs --data-file" : "--data-file and --header belong to post");
  }

  // Declared before http, which gets a pointer to it; locals are destroyed in reverse order, so
  // the sink outlives the engine object.
  TerminalProgress progress;
  const bool showProgress = !options.bJson && IsStandardErrorTerminal();
  VHttp http(nullptr, timeoutMs, showProgress ? &progress : nullptr);
  http.SetAcceptUnverifiedCertificates(args.Has("--insecure"));
  const CVString host = CVString::FromAnsi(target.host);
  const CVString path = CVString::FromAnsi(target.path);
  ByteBuffer response;
  HTTP_REQ_STATUS result = HTTP_REQ_FAILED;
  if (post) {
    ByteBuffer body;
    const std::string dataFile = *args.Value("--data-file");
    SimpleFile file(CVString::FromAnsi(dataFile), SimpleFile::kEncodingBytes);
    // Read before the request is made, so an unreadable file ends the verb with nothing sent.
    if (!file.ReadTheFile(body, kMaxPostFileBytes)) {
      return Fail(dataFile + ": cannot read the file (error " + std::to_string(file.GetLastError()) + ")");
    }
    std::string joined;
    // Joins with line breaks between headers and none at the end: "A: 1" and "B: 2" become "A:
    // 1\r\nB: 2".
    for (const std::string &header : headers) joined += (joined.empty() ? "" : "\r\n") + header;
    const CVString headerText = CVString::FromAnsi(joined);
    const bool bypass = args.Has("--bypass");
    const bool ok = target.protocol
                        ? http.PostToServer(host, path, headerText, body, response, nullptr, nullptr,
                                            *target.protocol, bypass)
                        : http.PostToServer(host, path, headerText, body, response, nullptr, nullptr, bypass);
    // PostToServer answers only yes or no, so a 401 is recovered from the status;
    // DownloadHttpContent returns the three-way result itself.
    result = ok ? HTTP_REQ_OK : (http.GetStatusCode() == 401 ? HTTP_REQ_UNAUTHORIZED : HTTP_REQ_FAILED);
  } else {
    const bool noProxy = args.Has("--no-proxy");
    result = target.protocol
                 ? http.DownloadHttpContent(host, path, response, noProxy, nullptr, nullptr, *target.protocol)
                 : http.DownloadHttpContent(host, path, response, noProxy, nullptr, nullptr);
  }
  progress.Finish();
  return Report(options, url, result, http, response, args.Value("-o"));
}

}  // namespace v2coms_tool
