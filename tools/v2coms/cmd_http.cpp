// The http verb: GET a URL, streaming the body to standard output or into
// a file that is replaced only by a complete download, or POST a file's
// bytes, through the library's HTTP engine, with a progress line on a
// terminal.
#include "address_text.h"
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

extern const char kHttpUsage[] =
    "http get URL [-o FILE] [--no-proxy] [--timeout MS] [--insecure]\n"
    "http post URL --data-file FILE [--header 'Name: value']... [-o FILE] [--timeout MS] [--insecure]\n"
    "     (URL: http://HOST[:PORT]/PATH or https://HOST[:PORT]/PATH; HOST/PATH uses the protocol\n"
    "      remembered for HOST. The body streams to standard output, or to FILE, which is replaced only\n"
    "      by a complete 200 answer; the body of any other answer goes to standard output. --json prints\n"
    "      {url, result, status (null without an answer), bytes, error, message, file} and no body.\n"
    "      Exit 0 on a 200 answer read whole, 3 when the server answered 401, 1 otherwise)";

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

// A URL split for the engine: the protocol and the port when the URL names
// them.
struct Target {
  std::string host;
  std::string path;
  std::optional<HTTP_DOWNLOAD_PROTOCOLS> protocol;
  uint16_t port = 0;
};

// ":PORT" at the end of host ("host:8080", "[::1]:8080"), taken off.
bool TakePort(std::string &host, uint16_t &port, std::string &why) {
  const bool bracketed = !host.empty() && host.front() == '[';
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos) return true;
  // A bare IPv6 literal has colons of its own and no port.
  if (bracketed ? colon < host.find(']') : host.find(':') != colon) return true;
  const std::string digits = host.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(digits) == 0 || std::stoul(digits) > 65535) {
    why = "the port in the URL must be a number from 1 to 65535";
    return false;
  }
  port = static_cast<uint16_t>(std::stoul(digits));
  host.resize(colon);
  return true;
}

bool ParseUrl(const std::string &url, Target &target, std::string &why) {
  std::string rest = url;
  const size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    std::string name = url.substr(0, scheme);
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
  const size_t slash = rest.find('/');
  target.host = rest.substr(0, slash);
  target.path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  if (!TakePort(target.host, target.port, why)) return false;
  if (target.host.empty()) {
    why = "the URL has no host";
    return false;
  }
  // A name is left to the engine (a proxy may resolve what this host
  // cannot); a dotted text that is no address is refused here.
  if (IsMalformedDottedIPv4(target.host)) {
    why = target.host + ": not an address";
    return false;
  }
  // The remembered protocol tries HTTPS and HTTP on their own ports; one
  // port for both makes no sense.
  if (target.port != 0 && !target.protocol) {
    why = "a URL with a port needs http:// or https://";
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

// Standard output as a sink: the body is staged and written in large
// pieces, and at once whenever a read came back short (the network had no
// more for now), so it streams as it arrives.
class StreamSink : public VHttpResponseSink {
 public:
  static constexpr uint32_t kStagingBytes = 256 * 1024;
  static constexpr uint32_t kWriteFault = 29;  // ERROR_WRITE_FAULT

  explicit StreamSink(std::FILE *stream) : m_pStream(stream), m_vStaging(kStagingBytes) {}

  uint32_t BlockBytes() const override { return kStagingBytes; }

  bool PrepareBlock(uint32_t wanted, uint8_t *&block, uint32_t &size) override {
    if (m_uStaged == kStagingBytes && !Flush()) return false;
    block = m_vStaging.data() + m_uStaged;
    size = std::min(wanted, kStagingBytes - m_uStaged);
    m_uGiven = size;
    return true;
  }
  bool CommitBlock(uint32_t count) override {
    m_uStaged += count;
    m_uTotal += count;
    return (count == m_uGiven && m_uStaged < kStagingBytes) || Flush();
  }
  bool Write(const uint8_t *data, uint32_t count) override {
    if (!Flush()) return false;
    m_uTotal += count;
    return std::fwrite(data, 1, count, m_pStream) == count || Failed(kWriteFault);
  }
  bool EndBody(bool) override { return Flush(); }
  uint64_t Size() const override { return m_uTotal; }
  // What was written cannot be taken back.
  bool Truncate(uint64_t size) override { return size == m_uTotal || Failed(kWriteFault); }

  bool Flush() {
    if (m_uStaged == 0) return true;
    const size_t written = std::fwrite(m_vStaging.data(), 1, m_uStaged, m_pStream);
    const bool ok = written == m_uStaged && std::fflush(m_pStream) == 0;
    m_uStaged = 0;
    return ok || Failed(kWriteFault);
  }

 private:
  std::FILE *m_pStream;
  std::vector<uint8_t> m_vStaging;
  uint32_t m_uStaged = 0;
  uint32_t m_uGiven = 0;
  uint64_t m_uTotal = 0;
};

// Counts a body and keeps nothing (--json without -o).
class DiscardSink : public VHttpResponseSink {
 public:
  uint32_t BlockBytes() const override { return StreamSink::kStagingBytes; }
  bool Write(const uint8_t *, uint32_t count) override {
    m_uTotal += count;
    return true;
  }
  uint64_t Size() const override { return m_uTotal; }
  bool Truncate(uint64_t size) override {
    m_uTotal = size;
    return true;
  }

 private:
  uint64_t m_uTotal = 0;
};

// Sends the body of a 200 answer to the download's own sink and the body
// of any other answer to the error sink (standard output, as curl does
// without -f), so an error page never lands in the -o file.
class RoutingSink : public VHttpResponseSink {
 public:
  RoutingSink(VHttpResponseSink &download, VHttpResponseSink &errors)
      : m_download(download), m_errors(errors) {}

  uint32_t BlockBytes() const override { return m_pCurrent->BlockBytes(); }
  bool BeginBody(uint32_t statusCode, uint64_t announcedLength) override {
    m_pCurrent = statusCode == 200 ? &m_download : &m_errors;
    m_bErrorsWritten = m_bErrorsWritten || m_pCurrent == &m_errors;
    m_uBodyBytes = 0;
    return Pass(m_pCurrent->BeginBody(statusCode, announcedLength));
  }
  bool PrepareBlock(uint32_t wanted, uint8_t *&block, uint32_t &size) override {
    return Pass(m_pCurrent->PrepareBlock(wanted, block, size));
  }
  bool CommitBlock(uint32_t count) override {
    m_uBodyBytes += count;
    return Pass(m_pCurrent->CommitBlock(count));
  }
  bool Write(const uint8_t *data, uint32_t count) override {
    m_uBodyBytes += count;
    return Pass(m_pCurrent->Write(data, count));
  }
  bool EndBody(bool complete) override { return Pass(m_pCurrent->EndBody(complete)); }
  uint64_t Size() const override { return m_download.Size() + m_errors.Size(); }
  // Only the download's own sink can be cut back, and only while no error
  // body has gone out.
  bool Truncate(uint64_t size) override {
    if (size == Size()) return true;
    if (m_bErrorsWritten || size < m_errors.Size()) return Failed(StreamSink::kWriteFault);
    return Pass(m_download.Truncate(size - m_errors.Size()));
  }
  // The bytes of the last body.
  uint64_t BodyBytes() const { return m_uBodyBytes; }

 private:
  bool Pass(bool ok) { return ok || Failed(m_pCurrent->GetErrorCode()); }

  VHttpResponseSink &m_download;
  VHttpResponseSink &m_errors;
  VHttpResponseSink *m_pCurrent = &m_download;
  bool m_bErrorsWritten = false;
  uint64_t m_uBodyBytes = 0;
};

// What a transport error number (VHttp::GetLastErrorCode) means, for the
// message of a failure.
std::string HttpErrorText(uint32_t error) {
  struct Entry {
    uint32_t code;
    const char *text;
  };
  static constexpr Entry kTexts[] = {
      {3, "the folder does not exist"},
      {5, "permission denied (the folder cannot be written)"},
      {8, "the answer does not fit in memory"},
      {29, "cannot write the output"},
      {87, "invalid parameter (a header with a line break, or a path that cannot be sent)"},
      {112, "no space left on the device"},
      {232, "the pipe's reader went away"},
      {267, "it is a directory"},
      {12002, "timed out"},
      {12004, "internal error of the HTTP transport (is libcurl4 installed?)"},
      {12005, "invalid URL"},
      {12007, "the server name could not be resolved"},
      {12017, "stopped"},
      {12029, "couldn't connect to the server (connection refused, or no route to it)"},
      {12030, "the connection was closed or reset"},
      {12152, "the server's answer is not valid HTTP"},
      {12156, "too many redirects (more than 10), or a redirection from HTTPS to HTTP that is not followed"},
      {12175, "TLS failure (certificate not trusted, expired or for another name)"},
      {12183, "the server's headers are too long"},
  };
  for (const Entry &entry : kTexts) {
    if (entry.code == error) return std::string(entry.text) + " (" + std::to_string(error) + ")";
  }
  return "error " + std::to_string(error);
}

// The outcome of a request as the program reports it: only a 200 answer
// read to its end succeeds.
struct Outcome {
  std::string url;
  HTTP_REQ_STATUS result = HTTP_REQ_FAILED;
  std::optional<uint32_t> status;  // none when no answer came
  uint32_t error = 0;
  uint64_t bytes = 0;
  std::optional<std::string> file;
  std::string fileError;  // why the -o file could not be written

  bool Succeeded() const { return result == HTTP_REQ_OK && status == 200u && fileError.empty(); }
  bool Unauthorized() const { return status == 401u; }
  const char *ResultName() const { return Succeeded() ? "ok" : Unauthorized() ? "unauthorized" : "failed"; }
};

std::string FailureText(const Outcome &outcome) {
  if (!outcome.fileError.empty()) return outcome.fileError;
  if (outcome.Unauthorized()) return "the server wants authentication (status 401)";
  if (outcome.result != HTTP_REQ_OK && outcome.error != 0)
    return "the request failed: " + HttpErrorText(outcome.error);
  if (outcome.status && *outcome.status != 200)
    return "the request failed (status " + std::to_string(*outcome.status) + ")";
  // No status, or the initial one: nothing, or no complete answer, came
  // back.
  return "the request failed: no complete answer from the server";
}

int Report(const GlobalOptions &options, const Outcome &outcome) {
  if (options.bJson) {
    JsonWriter json;
    json.BeginObject().Key("url").String(outcome.url).Key("result").String(outcome.ResultName());
    json.Key("status");
    if (outcome.status) {
      json.Number(*outcome.status);
    } else {
      json.Null();
    }
    json.Key("bytes").Number(static_cast<int64_t>(outcome.bytes));
    if (outcome.error != 0) json.Key("error").Number(outcome.error);
    if (!outcome.Succeeded()) json.Key("message").String(FailureText(outcome));
    if (outcome.file) json.Key("file").String(*outcome.file);
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    std::fflush(stdout);
  }
  if (outcome.Succeeded()) return kExitOk;
  if (!options.bJson)
    std::fprintf(stderr, "v2coms: %s: %s\n", outcome.url.c_str(), FailureText(outcome).c_str());
  return outcome.Unauthorized() ? kExitUnauthorized : kExitFailure;
}

}  // namespace

int HttpCommand(const GlobalOptions &options, const std::vector<std::string> &wordsIn) {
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
  Outcome outcome;
  outcome.url = positional[1];
  outcome.file = args.Value("-o");
  Target target;
  if (!ParseUrl(outcome.url, target, why)) return UsageError(HttpVerb(), why);
  uint32_t timeoutMs = 0;
  if (!ParseTimeout(args.Value("--timeout"), timeoutMs)) {
    return UsageError(HttpVerb(), "--timeout takes a positive number of milliseconds");
  }
  if (post != args.Has("--data-file") || (!post && !headers.empty())) {
    return UsageError(HttpVerb(),
                      post ? "post needs --data-file" : "--data-file and --header belong to post");
  }

  // The -o file's folder is checked before anything is fetched.
  VHttpFileSink file;
  if (outcome.file && !file.Open(CVString::FromAnsi(*outcome.file)))
    return Fail(*outcome.file + ": cannot write the file: " + HttpErrorText(file.GetErrorCode()));

  // The progress bar is drawn on a terminal when the body goes to a file.
  TerminalProgress progress;
  const bool showProgress = !options.bJson && outcome.file && IsStandardErrorTerminal();
  VHttp http(nullptr, timeoutMs, showProgress ? &progress : nullptr);
  http.SetAcceptUnverifiedCertificates(args.Has("--insecure"));
  http.SetServerPort(target.port);
  // Error answers are read too: their body goes to standard output.
  http.SetIgnoreHTTPErrors(true);
  const CVString host = CVString::FromAnsi(target.host);
  const CVString path = CVString::FromAnsi(target.path);
  // A body is bytes: no line-end translation on its way out.
  if (!options.bJson) SetStandardOutputBinary();
  StreamSink standardOutput(stdout);
  DiscardSink discard;
  VHttpResponseSink &bodies = options.bJson ? static_cast<VHttpResponseSink &>(discard) : standardOutput;
  RoutingSink sink(outcome.file ? static_cast<VHttpResponseSink &>(file) : bodies, bodies);
  if (post) {
    ByteBuffer body;
    const std::string dataFile = *args.Value("--data-file");
    SimpleFile input(CVString::FromAnsi(dataFile), SimpleFile::kEncodingBytes);
    if (!input.ReadTheFile(body, kMaxPostFileBytes)) {
      return Fail(dataFile + ": cannot read the file (error " + std::to_string(input.GetLastError()) + ")");
    }
    std::string joined;
    for (const std::string &header : headers) joined += (joined.empty() ? "" : "\r\n") + header;
    const CVString headerText = CVString::FromAnsi(joined);
    const bool bypass = args.Has("--bypass");
    ByteBuffer response;
    const bool ok = target.protocol
                        ? http.PostToServer(host, path, headerText, body, response, nullptr, nullptr,
                                            *target.protocol, bypass)
                        : http.PostToServer(host, path, headerText, body, response, nullptr, nullptr, bypass);
    outcome.result = ok ? HTTP_REQ_OK : HTTP_REQ_FAILED;
    // The answer was held in memory; it goes where a download's would.
    if (ok && (!sink.BeginBody(http.GetStatusCode(), response.getDword()) ||
               (response.getDword() > 0 && !sink.Write(response.getLpbyte(), response.getDword())) ||
               !sink.EndBody(true))) {
      outcome.result = HTTP_REQ_FAILED;
    }
  } else {
    const bool noProxy = args.Has("--no-proxy");
    outcome.result = target.protocol ? http.DownloadHttpContent(host, path, sink, noProxy, nullptr, nullptr,
                                                                *target.protocol)
                                     : http.DownloadHttpContent(host, path, sink, noProxy, nullptr, nullptr);
  }
  standardOutput.Flush();
  progress.Finish();
  if (http.HasResponseStatus()) outcome.status = http.GetStatusCode();
  outcome.error = http.GetLastErrorCode();
  if (outcome.error == 0 && sink.GetErrorCode() != 0 && outcome.result != HTTP_REQ_OK)
    outcome.error = sink.GetErrorCode();
  outcome.bytes = sink.BodyBytes();
  // A failure of the -o file names the file.
  if (outcome.file && file.GetErrorCode() != 0) {
    outcome.fileError = *outcome.file + ": cannot write the file: " + HttpErrorText(file.GetErrorCode());
  } else if (outcome.file && outcome.result == HTTP_REQ_OK && outcome.status == 200u && !file.Commit()) {
    outcome.fileError = *outcome.file + ": cannot write the file: " + HttpErrorText(file.GetErrorCode());
  }
  return Report(options, outcome);
}

}  // namespace v2coms_tool
