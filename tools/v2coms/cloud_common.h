// What the cloud verbs share: the stored sign-in of the current user, the
// options every cloud verb reads, and the way a service alert is shown.
#pragma once

#include "commands.h"
#include "output_json.h"

#include <v2coms/vcloudprintapi.h>
#include <v2util/bytebuffer.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace v2coms_tool {

// Exit code of "cloud status" when nobody is signed in.
inline constexpr int kExitNotSignedIn = 3;

// The options of the cloud verbs after the action word.
struct CloudOptions {
  std::string printer;
  std::string loginUrl;  // login: replaces the built-in login service
  std::string companyId;
  uint32_t timeoutSeconds = VCloudPrintAPI::kMinJobTimeoutSeconds;
  std::string jobName;  // job
  std::vector<std::string> positional;
};

// The blob stored for the current user ("CloudUserTokenData" under
// Software\Vimor\Walkup\Preferences); empty when there is none. False
// with why filled when the registry could not be read or written.
bool ReadStoredSignIn(ByteBuffer &blob, std::string &why);
bool WriteStoredSignIn(const ByteBuffer &blob, std::string &why);

// "title: message" of the client's current alert, or fallback when the
// service left none.
std::string AlertText(const VCloudPrintAPI &api, const std::string &fallback);

// cloud_login.cpp: leads the user through the sign-in dialogue on out
// (prompts and forms) and standard input, then stores the sign-in.
int CloudLogin(const GlobalOptions &options, const CloudOptions &cloud);

}  // namespace v2coms_tool
