// libFuzzer target: arbitrary bytes as a reply of the cloud print service,
// classified and read by VCloudPrintAPI as each state of the dialogue and
// of job submission would, then the form built from what was read posted
// back (its body built) and the visible values unescaped. Nothing is sent:
// only the reply readers, the form body and the dialogue's accessors run
// (no job operation is called: a token read from the input would name the
// hosts it talks to).
#include <v2coms/vcloudprintapi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Friend of VCloudPrintAPI: the reply readers.
class VCloudPrintAPITestPeer {
 public:
  static void Run(const uint8_t *data, size_t size) {
    VCloudPrintAPI api(CVString(), CVString(), CVString(u"ACME-7"), 30);
    const ByteBuffer reply(data, size);
    const bool ok = api.ProcessXMLResponse(reply);
    (void)ok;
    // The records the readers fill stay within their bounds.
    const VCloudAPIResponse &response = api.GetCurrentResponse();
    if (response.UIParamGroups.size() > VCloudPrintAPI::kMaxFormGroups) std::abort();
    for (const UIParamGroup &group : response.UIParamGroups) {
      if (group.UIParams.size() > VCloudPrintAPI::kMaxGroupFields) std::abort();
      for (const UIParam &field : group.UIParams) {
        if (field.KeyboardType != UIParam::E_KEYBOARDTYPE_DEFAULT) std::abort();
      }
    }
    if (api.m_vJobParts.size() > VCloudPrintAPI::kMaxJobParts) std::abort();
    if (api.m_vSupportedMimeTypes.size() > VCloudPrintAPI::kMaxMimeTypes) std::abort();
    (void)response.GetAlertMessage();
    (void)api.GetJobSubmissionTime();
    (void)api.IsAuthenticated();

    // What a caller does next: read the step, post it back.
    VCloudAPIResponse &step = api.GetVCloudAPIResponse();
    ByteBuffer body;
    if (!api.ConvertToXML(step, body) || body.isEmpty()) std::abort();
    if (api.IsAuthenticated()) (void)api.m_Token.GetUserTokenDataBlob();
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VCloudPrintAPITestPeer::Run(data, size);
  return 0;
}
