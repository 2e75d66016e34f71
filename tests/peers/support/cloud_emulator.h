// CloudEmulator: the cloud print service for the tests, written from the
// service's side of the wire. HTTPS on port 443 of its own loopback address
// 127.0.83.x with a certificate from a CA the test makes with the openssl
// program; the login service (e-mail lookup, a password form, a
// verification form, the token), and a job service under "/primary" and
// "/secondary" (configuration, job creation, part upload).
//
// Every request is checked: path, method, the header lines a client of
// the service must send (each exactly once, with the exact values), and
// the exact bytes of every body. A deviation is recorded (the test fails
// on any) and answered with HTTP 400 and no XML, so the client sees an
// unrecognised reply. The service serves one connection at a time, one
// request per connection ("Connection: close"), on a thread of the test
// process until stopped.
#pragma once

#include "peer_process.h"
#include "stall_server.h"
#include "tls_test_server.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

inline constexpr int kCloudEmulatorThirdOctet = 83;

// What a job service base ("/primary", "/secondary") does with requests.
enum class CloudBaseMode {
  Serve,        // answers as the service does
  Silent,       // reads the request and closes the connection without a word
  ServerError,  // answers HTTP 500 with an HTML page
};

struct CloudMimeType {
  std::string extension;
  std::string value;
};

struct CloudEmulatorOptions {
  // The account.
  std::string email = "ada@example.test";
  std::string password = "s3cret&<pw>";
  std::string verificationCode = "424242";
  // The company id the client must post (the field starts empty).
  std::string companyId = "ACME-7";
  // What every request must carry.
  std::string driverVersion = "5.0.0.0";
  std::string appId = "00000000-0000-0000-0000-000000000000";
  std::string language = "en-US";
  // The token and how long it lives from the moment it is issued.
  std::string token = "VmrToken Zm9vYmFy.ada.42";
  int64_t tokenLifetimeSeconds = 3600;
  // The configuration's document types.
  std::vector<CloudMimeType> mimeTypes = {{"pdf", "application/pdf"}, {"txt", "text/plain"}};
  // What a part upload must carry.
  std::string expectedJobName;   // as the client gave it (the emulator encodes it itself)
  std::string expectedFileName;  // the Filename header
  std::string expectedDocument;  // the body
  // Knobs.
  CloudBaseMode primary = CloudBaseMode::Serve;
  CloudBaseMode secondary = CloudBaseMode::Serve;
  bool xmlDeclarationOnLookup = false;  // the lookup reply starts with an XML declaration
  size_t lookupPaddingBytes = 0;        // this much more text in the lookup reply's description
};

// One request as the emulator read it.
struct CloudRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class CloudEmulator {
 public:
  // The job service's identifiers.
  static constexpr const char *kJobId = "J-1001";
  static constexpr const char *kPin = "8642";
  static constexpr const char *kJobClient = "v2coms-cli";
  static constexpr const char *kSubmissionDate = "2024-03-07T09:05:00Z";

  explicit CloudEmulator(CloudEmulatorOptions options);
  ~CloudEmulator();
  CloudEmulator(const CloudEmulator &) = delete;
  CloudEmulator &operator=(const CloudEmulator &) = delete;

  // Claims the address, makes the certificates, listens and starts
  // serving; false with Error() telling why.
  bool Start();
  void Stop();

  const std::string &Address() const { return m_strAddress; }
  // PEM file of the CA that signed the service's certificate.
  std::string CaFile() const { return m_dir.Path() + "/ca.crt"; }
  const std::string &Error() const { return m_strError; }
  // "https://<address>/CommonLoginService.svc/EmailLookup/email"
  std::string LoginServiceUrl() const;
  std::string PrimaryUrl() const { return "https://" + m_strAddress + "/primary"; }
  std::string SecondaryUrl() const { return "https://" + m_strAddress + "/secondary"; }

  // Knobs that may change while the emulator runs.
  void SetPrimaryMode(CloudBaseMode mode);
  void SetSecondaryMode(CloudBaseMode mode);

  std::vector<CloudRequest> Requests() const;
  std::vector<std::string> Deviations() const;
  // Requests whose path is exactly path.
  int CountRequests(const std::string &path) const;

  // The form body a client posts for these (key, value) entries, values
  // escaped as XML text, exactly as the service reads it.
  static std::string FormBody(const std::vector<std::pair<std::string, std::string>> &entries);
  // ISO 8601 UTC text of a moment (seconds since 1970).
  static std::string Iso8601(int64_t seconds);

 private:
  bool Fail(const std::string &why);
  void HandleConnection(ServerConnection &connection);
  // The whole HTTP answer to one request (empty: close silently).
  std::string Answer(const CloudRequest &request);
  std::string AnswerLogin(const CloudRequest &request);
  std::string AnswerJobService(const CloudRequest &request, const std::string &base, CloudBaseMode mode);
  // The header checks common to every request; false after recording.
  bool CheckCommonHeaders(const CloudRequest &request, bool post, bool authorized,
                          const std::string &contentType);
  // Parses a form body exactly; false (deviation recorded) when it is not
  // of the service's form.
  bool ParseForm(const std::string &body, std::vector<std::pair<std::string, std::string>> &entries);
  void Deviation(const std::string &what);

  CloudEmulatorOptions m_options;
  TempDir m_dir{"v2coms-cloud-"};
  FixtureLock m_lock;
  std::string m_strAddress;
  std::string m_strError;
  TlsServerContext m_tls;
  AcceptLoop m_loop;
  mutable std::mutex m_mutex;  // guards the knobs, requests and deviations
  std::vector<CloudRequest> m_vRequests;
  std::vector<std::string> m_vDeviations;
};

}  // namespace peers
