// NginxServer: certificates from the openssl program, the document root,
// the configuration, and the nginx process in the foreground.
#include "nginx_fixture.h"

#include "tls_test_server.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace peers {

namespace {

constexpr size_t kLargeBytes = 10 * 1024 * 1024;
constexpr size_t kSmallBytes = 1000;
constexpr int kStartTimeoutMs = 10000;

// A linear congruential generator, so the same size and seed give the same bytes on every run. The
// state wraps modulo 2^32 by unsigned arithmetic. With seed 7 the first state is 7 * 1103515245 +
// 12345 = 7724619060, which wraps to 3429651764.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed;
  for (char &byte : bytes) {
    state = state * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after short periods. The
    // state 3429651764 gives 204 (0xCC).
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Each byte becomes two digits, high half first, so 0xAF gives "af" and RandomHex(8) returns 16
// characters.
std::string RandomHex(size_t bytes) {
  std::random_device device;
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned value = device() & 0xFF;
    out.push_back(kHex[value >> 4]);
    out.push_back(kHex[value & 0xF]);
  }
  return out;
}

bool WriteBinary(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

NginxServer::NginxServer(NginxOptions options) : m_options(options) {}

NginxServer::~NginxServer() {
  Stop();
}

// Generated anew on each call, yet equal to what WriteFiles() stores as large.bin, so a test can
// compare a download with it. SmallBody() uses another seed and is therefore not just the start of
// this body.
std::string NginxServer::LargeBody() {
  return Pattern(kLargeBytes, 7);
}
std::string NginxServer::SmallBody() {
  return Pattern(kSmallBytes, 11);
}

// The result is false in every case, which lets callers write "return Fail(...)" or chain it after
// "||".
bool NginxServer::Fail(const std::string &why) {
  m_strError = why;
  return false;
}

// Needs m_strAddress, since the certificate is made for that address, so Start() claims the
// address first.
bool NginxServer::MakeCertificates() {
  const std::string &dir = m_dir.Path();
  if (!MakeTestCertificates(dir, m_strAddress, "v2coms test CA", ",DNS:printer.example.test", m_strError)) {
    return false;
  }
  const std::string openssl = FindProgram("openssl");
  std::string output;
  // The Basic credentials of /secret/.
  m_strPassword = RandomHex(8);
  // The -apr1 form is a salted MD5 hash that nginx accepts in a password file; the plain password
  // stays in m_strPassword.
  if (RunCommand({openssl, "passwd", "-apr1", m_strPassword}, {}, output) != 0)
    return Fail("openssl passwd failed");
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // The trailing line ends were stripped from the hash above, so the entry is one "user:hash" line
  // with a single newline.
  return WriteFileText(dir + "/htpasswd", m_strUser + ":" + output + "\n") || Fail("cannot write htpasswd");
}

bool NginxServer::WriteFiles() {
  const std::string &dir = m_dir.Path();
  std::error_code ignored;
  // nginx creates the last directory of its temp paths itself but not a missing parent, so tmp has
  // to exist. Errors are ignored here; a missing www directory shows up as a failed write just
  // below.
  for (const char *sub : {"/www/secret", "/tmp"}) std::filesystem::create_directories(dir + sub, ignored);
  if (!WriteBinary(dir + "/www/large.bin", LargeBody()) ||
      !WriteBinary(dir + "/www/small.bin", SmallBody()) ||
      !WriteBinary(dir + "/www/secret/data.txt", "secret data\n")) {
    return Fail("cannot write the document root");
  }
  // The second host has its own address and no 443 listener, so HTTPS to it finds no server. With
  // no address claimed the block is empty and the configuration has one server.
  const std::string listenHttpOnly =
      m_strHttpOnlyAddress.empty() ? ""
                                   : "  server { listen " + m_strHttpOnlyAddress + ":80; root " + dir +
                                         "/www; location = /via { return 200 \"via=[$http_via]\\n\"; } }\n";
  // "daemon off" keeps nginx in the foreground, so m_child holds the real master process and can
  // stop it. The /moved target has no host and stays on the request's scheme, while /plain sends
  // an HTTPS client down to HTTP. The log records the Via header last: an HTTPS GET of /small.bin
  // without one is logged as https GET "/small.bin" 200 "-".
  const std::string conf =
      "daemon off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\nerror_log " + dir +
      "/error.log warn;\nevents { worker_connections 64; }\nhttp {\n"
      "  log_format v2 '$scheme $request_method \"$request_uri\" $status \"$http_via\"';\n"
      "  access_log " +
      dir +
      "/access.log v2;\n"
      "  client_body_temp_path " +
      dir + "/tmp/body; proxy_temp_path " + dir +
      "/tmp/proxy;\n"
      "  fastcgi_temp_path " +
      dir + "/tmp/fastcgi; uwsgi_temp_path " + dir + "/tmp/uwsgi; scgi_temp_path " + dir +
      "/tmp/scgi;\n"
      "  default_type application/octet-stream;\n  sendfile on;\n  keepalive_timeout 5;\n"
      "  server {\n    listen " +
      m_strAddress + ":80;\n    listen " + m_strAddress +
      ":443 ssl;\n"
      "    ssl_certificate " +
      dir + "/server.crt;\n    ssl_certificate_key " + dir +
      "/server.key;\n"
      "    ssl_protocols TLSv1.2 TLSv1.3;\n    root " +
      dir +
      "/www;\n"
      "    location /secret/ { auth_basic \"printer\"; auth_basic_user_file " +
      dir +
      "/htpasswd; }\n"
      "    location = /missing { return 404 \"no such page\\n\"; }\n"
      "    location = /broken { return 500 \"server broke\\n\"; }\n"
      "    location = /moved { return 302 /small.bin; }\n"
      "    location = /plain { return 302 http://$host/small.bin; }\n"
      "    location = /via { return 200 \"via=[$http_via]\\n\"; }\n"
      "    location = /echo { return 200 \"query=[$args] x=[$http_x_test]\\n\"; }\n"
      "    location = /post { return 200 \"length=[$content_length] type=[$content_type]\\n\"; }\n"
      "  }\n" +
      listenHttpOnly + "}\n";
  if (!WriteFileText(dir + "/nginx.conf", conf)) return Fail("cannot write nginx.conf");
  // The workers run as nobody: the directories and files must be readable.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir, ignored)) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  // The recursive walk visits only what is inside the directory, so the directory itself needs its
  // own call or the workers could not enter it.
  chmod(dir.c_str(), 0755);
  // The loop has just opened both keys to 0644, so this must come after it. The master reads the
  // server key before the workers start; htpasswd stays readable because workers open it while
  // serving requests.
  chmod((dir + "/server.key").c_str(), 0600);
  chmod((dir + "/ca.key").c_str(), 0600);
  return true;
}

// The order matters: the claimed addresses go into the certificate and the configuration, and both
// must be on disk before nginx starts.
bool NginxServer::Start() {
  if (m_dir.Path().empty()) return Fail("no temporary directory");
  const std::string nginx = FindProgram("nginx");
  if (nginx.empty()) return Fail("nginx is not installed");
  m_strAddress = ClaimLoopbackAddress(kNginxThirdOctet, {80, 443}, m_lock);
  if (m_strAddress.empty()) return Fail("no free loopback address for nginx");
  if (m_options.httpOnlyHost) {
    m_strHttpOnlyAddress = ClaimLoopbackAddress(kNginxThirdOctet, {80}, m_httpOnlyLock);
    if (m_strHttpOnlyAddress.empty()) return Fail("no second loopback address for nginx");
  }
  if (!MakeCertificates() || !WriteFiles()) return false;
  const std::string &dir = m_dir.Path();
  std::string why;
  // With -e, errors from before the configuration is read also land in error.log, which the
  // failure text below quotes.
  if (!m_child.Start({nginx, "-e", dir + "/error.log", "-p", dir, "-c", dir + "/nginx.conf"}, {},
                     dir + "/nginx.out", why)) {
    return Fail(why);
  }
  // Each port has its own 10000 ms limit, and the first one that fails ends the checks.
  if (!WaitUntilListening(m_strAddress, 80, kStartTimeoutMs) ||
      !WaitUntilListening(m_strAddress, 443, kStartTimeoutMs) ||
      (!m_strHttpOnlyAddress.empty() && !WaitUntilListening(m_strHttpOnlyAddress, 80, kStartTimeoutMs))) {
    return Fail("nginx did not start: " + ReadFileText(dir + "/error.log") +
                ReadFileText(dir + "/nginx.out"));
  }
  return true;
}

// Leaves the directory alone, so AccessLog() can still be read afterwards.
void NginxServer::Stop() {
  m_child.Stop();
}

// Reads the file afresh on each call and returns no lines if it does not exist. nginx logs a
// request when it finishes, so a line can appear slightly after the client has its reply.
std::vector<std::string> NginxServer::AccessLog() const {
  std::vector<std::string> lines;
  std::ifstream in(m_dir.Path() + "/access.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace peers
