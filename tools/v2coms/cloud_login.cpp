// cloud login: the sign-in dialogue in the terminal. Each visible field of
// each form the service sends is asked for with its label and hint (secret
// fields without echo), the service's alerts are shown, and the encrypted
// sign-in is stored where the library's sign-in check finds it.
#include "cloud_common.h"
#include "output_json.h"

#include <v2coms/vcloudprintapi.h>
#include <v2util/consoleinput.h>

#include <cstdio>
#include <string>

namespace v2coms_tool {

namespace {

// A dialogue longer than this is taken as a service that goes round in
// circles.
constexpr int kMaxSteps = 20;
// Failed sends of one form before giving up.
constexpr int kMaxFailures = 3;
constexpr size_t kMaxFieldBytes = 1024;

// Overwrites a text that held a secret before it is released.
void Wipe(std::string &text) {
  volatile char *bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

class Dialogue {
 public:
  Dialogue(const GlobalOptions &options, VCloudPrintAPI &api)
      : m_pOut(options.bJson ? stderr : stdout), m_api(api) {}

  // Asks for every visible field of form; false when input ended.
  bool FillForm(VCloudAPIResponse &form, std::string &why) {
    if (!form.Description.IsBlank()) std::fprintf(m_pOut, "\n%s\n", Utf8(form.Description).c_str());
    for (UIParamGroup &group : form.UIParamGroups) {
      if (!group.Description.IsBlank()) std::fprintf(m_pOut, "%s\n", Utf8(group.Description).c_str());
      for (UIParam &field : group.UIParams) {
        if (!field.IsVisible) continue;
        if (!AskField(form, field, why)) return false;
      }
    }
    if (!form.PasswordResetURL.IsBlank()) {
      const CVString label =
          form.PasswordResetLabel.IsBlank() ? CVString(u"Password reset") : form.PasswordResetLabel;
      std::fprintf(m_pOut, "(%s: %s)\n", Utf8(label).c_str(), Utf8(form.PasswordResetURL).c_str());
    }
    return true;
  }

  // The alert of the last exchange, when the service or the client set one.
  void ShowAlert(const char *fallback) {
    const VCloudAPIResponse &response = m_api.GetCurrentResponse();
    if (response.HaveAlertMessage()) {
      std::fprintf(m_pOut, "%s: %s\n", Utf8(response.GetAlertTitle()).c_str(),
                   Utf8(response.GetAlertMessage()).c_str());
    } else if (!response.GetAlertMessage().IsBlank()) {
      std::fprintf(m_pOut, "%s\n", Utf8(response.GetAlertMessage()).c_str());
    } else if (fallback) {
      std::fprintf(m_pOut, "%s\n", fallback);
    }
    std::fflush(m_pOut);
  }

 private:
  bool AskField(VCloudAPIResponse &form, UIParam &field, std::string &why) {
    const CVString label = field.Label.IsBlank() ? field.DictionaryName : field.Label;
    std::string prompt = Utf8(label);
    if (!field.PlaceHolder.IsBlank()) prompt += " [" + Utf8(field.PlaceHolder) + "]";
    // A pre-filled value is kept when the answer is empty.
    const bool hasValue = !field.DictionaryValue.IsEmpty();
    if (hasValue && !field.IsSecure) prompt += " (Enter keeps " + Utf8(field.DictionaryValue) + ")";
    std::string line;
    ConsoleLineResult result;
    {
      // The echo goes off before the prompt shows, so nothing typed in
      // answer to it is echoed.
      const ConsoleEchoOff quiet(field.IsSecure);
      std::fprintf(m_pOut, "%s: ", prompt.c_str());
      std::fflush(m_pOut);
      result = ReadConsoleLine(line, kMaxFieldBytes);
      // The line end typed was not echoed either.
      if (quiet.Active()) std::fputc('\n', m_pOut);
    }
    if (result == ConsoleLineResult::TooLong) {
      why = "the answer is longer than " + std::to_string(kMaxFieldBytes) + " bytes";
      return false;
    }
    if (result != ConsoleLineResult::Line) {
      why = "the input ended before the sign-in was complete";
      return false;
    }
    if (!(line.empty() && hasValue)) {
      const CVString value = CVString::FromAnsi(line);
      if (!m_api.UpdateCloudAPIResponse(form, field.DictionaryName, value,
                                        VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE, true)) {
        field.DictionaryValue = value;
      }
    }
    if (field.IsSecure) Wipe(line);
    return true;
  }

  FILE *m_pOut;
  VCloudPrintAPI &m_api;
};

int Finish(const GlobalOptions &options, const CloudOptions &cloud, VCloudPrintAPI &api) {
  const ByteBuffer blob = api.GetEncryptedUserTokenData();
  if (blob.isEmpty()) return Fail("the service's token could not be stored (encryption failed)");
  std::string why;
  if (!WriteStoredSignIn(blob, why)) return Fail(why);
  const std::string email = Utf8(api.GetAssociatedEmailAddress());
  const std::string expires = Utf8(api.GetExpirationTime());
  if (options.bJson) {
    JsonWriter json;
    json.BeginObject().Key("printer").String(cloud.printer).Key("signed_in").Bool(true);
    json.Key("email").String(email).Key("expires").String(expires).EndObject();
    std::printf("%s\n", json.Text().c_str());
  } else {
    std::printf("Signed in as %s until %s.\n", email.c_str(), expires.c_str());
  }
  return kExitOk;
}

}  // namespace

int CloudLogin(const GlobalOptions &options, const CloudOptions &cloud) {
  VCloudPrintAPI api(CVString::FromAnsi(cloud.printer), CVString::FromAnsi(cloud.loginUrl),
                     CVString::FromAnsi(cloud.companyId), cloud.timeoutSeconds);
  Dialogue dialogue(options, api);
  int failures = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    VCloudAPIResponse &form = api.GetVCloudAPIResponse();
    if (form.UIParamGroups.empty()) return Fail("the service sent no form to fill in");
    std::string why;
    if (!dialogue.FillForm(form, why)) return Fail(why);
    const bool sent = api.SendToServer(form);
    if (api.IsAuthenticated()) return Finish(options, cloud, api);
    if (sent) {
      // The next form of the service: show its message, if any.
      failures = 0;
      dialogue.ShowAlert(nullptr);
      continue;
    }
    dialogue.ShowAlert("The service did not accept the form.");
    if (++failures >= kMaxFailures) {
      return Fail("sign-in failed (HTTP status " + std::to_string(api.GetHttpStatus()) + ")");
    }
  }
  return Fail("sign-in did not end after " + std::to_string(kMaxSteps) + " forms");
}

}  // namespace v2coms_tool
