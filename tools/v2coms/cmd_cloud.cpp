// The cloud verb: sign in to the cloud print service for a printer (login),
// tell whether a valid sign-in is stored (status), and submit a document as
// a cloud print job (job).
#include "arguments.h"
#include "cloud_common.h"
#include "commands.h"
#include "output_json.h"

#include <v2coms/printingdevice.h>
#include <v2coms/vcloudprintapi.h>
#include <v2util/productdata.h>
#include <v2util/registrykey.h>
#include <v2util/simplefile.h>

#include <cstdio>
#include <string>
#include <vector>

namespace v2coms_tool {

// Runs the three cloud actions on top of one sign-in stored in the current user's registry.
// CloudCommand turns the words into CloudOptions and hands them to CloudLogin, CloudStatus or
// CloudJob. Login saves its encrypted token through WriteStoredSignIn; the other two load it with
// ReadStoredSignIn and restore it into a fresh VCloudPrintAPI. A job needs that restored sign-in
// first, then passes the type check, creation and upload in this order, and the first step to fail
// ends the command.
extern const char kCloudUsage[] =
    "cloud login --printer NAME [--login-url URL] [--company ID] [--timeout SECONDS]\n"
    "cloud status --printer NAME\n"
    "cloud job --printer NAME FILE [--name JOBNAME] [--timeout SECONDS]\n"
    "     (login asks for each field of the service's forms and stores the sign-in for the current user;\n"
    "      status exits 0 when a sign-in with at least 10 minutes left is stored, 3 when not;\n"
    "      job creates a job, uploads FILE and prints the job id and its release PIN)";

int CloudCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

constexpr char16_t kPreferencesKey[] = u"Walkup\\Preferences";

const Verb &CloudVerb() {
  static const Verb verb = {"cloud", CloudCommand, kCloudUsage};
  return verb;
}

// Reading and writing both take their path from here, so they meet at the same key. No separator
// is added, so the base path has to end in a backslash. The printer name plays no part in the
// path.
CVString PreferencesKeyPath() {
  return User::GetUserBasePathFromRegistry(true) + CVString(kPreferencesKey);
}

// An absent option is a success that leaves seconds untouched, which keeps the default of
// CloudOptions. The digit test refuses signs and blanks that stoul would take, and nine digits at
// most (999999999) fit 32 bits, so stoul cannot throw.
bool ParseSeconds(const std::optional<std::string> &text, uint32_t &seconds) {
  if (!text) return true;
  if (text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos)
    return false;
  seconds = static_cast<uint32_t>(std::stoul(*text));
  return true;
}

int CloudStatus(const GlobalOptions &options, const CloudOptions &cloud) {
  const CVString printer = CVString::FromAnsi(cloud.printer);
  const PrinterHandle handle(printer);
  // This check alone decides the answer and the exit code. The blob is read afterwards just for
  // the e-mail address and expiry, and if that fails both stay empty while the answer stands.
  const bool signedIn = PrintingDevice::IsCloudAuthenticated(handle.GetHandle());
  // The details come from the same stored blob.
  std::string email, expires;
  if (signedIn) {
    ByteBuffer blob;
    std::string why;
    VCloudPrintAPI api(printer, VCloudPrintAPI::kMinJobTimeoutSeconds);
    if (ReadStoredSignIn(blob, why) && api.RestoreEncryptedUserTokenData(blob, true)) {
      email = Utf8(api.GetAssociatedEmailAddress());
      expires = Utf8(api.GetExpirationTime());
    }
  }
  if (options.bJson) {
    JsonWriter json;
    json.BeginObject().Key("printer").String(cloud.printer).Key("signed_in").Bool(signedIn);
    if (signedIn) json.Key("email").String(email).Key("expires").String(expires);
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
  } else if (signedIn) {
    std::printf("%s: signed in as %s until %s\n", cloud.printer.c_str(), email.c_str(), expires.c_str());
  } else {
    std::printf("%s: not signed in\n", cloud.printer.c_str());
  }
  return signedIn ? kExitOk : kExitNotSignedIn;
}

// The file name part of a path.
CVString BaseName(const CVString &path) {
  // Without a slash the whole text is the name: "/tmp/a.pdf" gives "a.pdf", and "a.pdf" stays as
  // it is.
  const int slash = path.ReverseFind(u'/');
  return slash >= 0 ? path.Mid(slash + 1) : path;
}

int CloudJob(const GlobalOptions &options, const CloudOptions &cloud) {
  if (cloud.positional.size() != 1 || cloud.positional.front().empty()) {
    return UsageError(CloudVerb(), "cloud job needs one FILE");
  }
  const std::string &fileText = cloud.positional.front();
  const CVString path = CVString::FromAnsi(fileText);
  if (!SimpleFile::DoesFileExist(path)) return Fail(fileText + ": no such file");
  const CVString fileName = BaseName(path);
  const CVString jobName = cloud.jobName.empty() ? fileName : CVString::FromAnsi(cloud.jobName);

  ByteBuffer blob;
  std::string why;
  // Fails only on a registry error. With no stored sign-in it succeeds with an empty blob, so
  // being signed out is reported by the restore step below, with the login command to run.
  if (!ReadStoredSignIn(blob, why)) return Fail(why);
  VCloudPrintAPI api(CVString::FromAnsi(cloud.printer), cloud.timeoutSeconds);
  if (!api.RestoreEncryptedUserTokenData(blob, true)) {
    return Fail(cloud.printer + ": not signed in to cloud printing (run: v2coms cloud login --printer " +
                cloud.printer + ")");
  }
  // Searches the file name, not the path, so a dot in a directory name is never taken for an
  // extension. "scan.tar.gz" gives "gz"; "report" and ".profile" (dot at 0) give an empty
  // extension.
  const int dot = fileName.ReverseFind(u'.');
  const CVString extension = dot > 0 ? fileName.Mid(dot + 1) : CVString();
  if (!api.IsMimeTypeSupported(extension)) {
    return Fail(AlertText(api, "the service does not accept ." + Utf8(extension) + " documents"));
  }
  // Creation gets only the names; the document itself follows in SendJob, which takes the full
  // path. Each failure prefers the service's own alert and falls back to a text with the HTTP
  // status.
  if (!api.CreateJob(fileName, jobName)) {
    return Fail(
        AlertText(api, "creating the job failed (HTTP status " + std::to_string(api.GetHttpStatus()) + ")"));
  }
  if (!api.SendJob(path)) {
    return Fail(AlertText(
        api, "uploading " + fileText + " failed (HTTP status " + std::to_string(api.GetHttpStatus()) + ")"));
  }
  const VCloudAPIJob &job = api.GetJob();
  if (options.bJson) {
    JsonWriter json;
    json.BeginObject().Key("job_id").String(Utf8(job.JobId)).Key("pin").String(Utf8(job.ConfirmationPin));
    json.Key("name").String(Utf8(job.JobName)).Key("submitted").String(Utf8(api.GetJobSubmissionTime()));
    json.Key("parts").Number(static_cast<int64_t>(api.GetJobParts().size())).EndObject();
    std::printf("%s\n", json.Text().c_str());
  } else {
    std::printf("job id: %s\nPIN: %s\nname: %s\nsubmitted: %s\nparts: %zu\n", Utf8(job.JobId).c_str(),
                Utf8(job.ConfirmationPin).c_str(), Utf8(job.JobName).c_str(),
                Utf8(api.GetJobSubmissionTime()).c_str(), api.GetJobParts().size());
  }
  return kExitOk;
}

}  // namespace

bool ReadStoredSignIn(ByteBuffer &blob, std::string &why) {
  try {
    RegistryKey key;
    // Emptied first, so that a key that cannot be opened leaves the caller with an empty blob
    // rather than its earlier contents.
    blob.Empty();
    if (key.OpenRegistryKey(HKEY_CURRENT_USER, PreferencesKeyPath(), KEY_READ)) {
      blob = key.GetBytesValue(VCloudPrintAPI::GetPersistedDataName());
    }
    // Reached with or without the key: finding no sign-in is a valid result, and only an exception
    // counts as failure.
    return true;
  } catch (const std::exception &e) {
    why = std::string("cannot read the stored sign-in: ") + e.what();
    return false;
  }
}

bool WriteStoredSignIn(const ByteBuffer &blob, std::string &why) {
  try {
    RegistryKey key;
    // Creates the key instead of just opening it, because the first sign-in of a user may find
    // none.
    key.CreateRegistryKey(HKEY_CURRENT_USER, PreferencesKeyPath(), KEY_ALL_ACCESS);
    key.SetBytesValue(VCloudPrintAPI::GetPersistedDataName(), blob);
    return true;
  } catch (const std::exception &e) {
    why = std::string("cannot store the sign-in: ") + e.what();
    return false;
  }
}

std::string AlertText(const VCloudPrintAPI &api, const std::string &fallback) {
  const VCloudAPIResponse &response = api.GetCurrentResponse();
  const CVString message = response.GetAlertMessage();
  // The message decides: a title without a message still gives the fallback, and a message without
  // a title is shown alone.
  if (message.IsBlank()) return fallback;
  const CVString title = response.GetAlertTitle();
  return title.IsBlank() ? Utf8(message) : Utf8(title) + ": " + Utf8(message);
}

int CloudCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  // One option set serves all three actions, so an option that an action does not read, such as
  // --name with status, is accepted without effect.
  const Arguments args(words, {"--printer", "--login-url", "--company", "--timeout", "--name"}, {});
  if (!args.Ok()) return UsageError(CloudVerb(), args.Error());
  std::vector<std::string> positional = args.Positional();
  if (positional.empty()) return UsageError(CloudVerb(), "expected login, status or job");
  const std::string action = positional.front();
  positional.erase(positional.begin());

  CloudOptions cloud;
  cloud.printer = args.ValueOr("--printer", "");
  // Catches both a missing --printer and one given an empty value, for every action.
  if (cloud.printer.empty()) return UsageError(CloudVerb(), "--printer NAME is needed");
  cloud.loginUrl = args.ValueOr("--login-url", "");
  cloud.companyId = args.ValueOr("--company", "");
  cloud.jobName = args.ValueOr("--name", "");
  if (!ParseSeconds(args.Value("--timeout"), cloud.timeoutSeconds)) {
    return UsageError(CloudVerb(), "--timeout takes a number of seconds");
  }
  cloud.positional = positional;

  if (action == "login") {
    if (!positional.empty()) return UsageError(CloudVerb(), "cloud login takes no further words");
    return CloudLogin(options, cloud);
  }
  if (action == "status") {
    if (!positional.empty()) return UsageError(CloudVerb(), "cloud status takes no further words");
    return CloudStatus(options, cloud);
  }
  // Unlike the other two, job takes a further word, and CloudJob itself checks that there is
  // exactly one.
  if (action == "job") return CloudJob(options, cloud);
  return UsageError(CloudVerb(), "unknown action " + action + ": expected login, status or job");
}

}  // namespace v2coms_tool
