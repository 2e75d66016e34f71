// VCloudPrintAPI: job submission — the choice between the token's primary
// and secondary service URLs, the system configuration with its document
// types, job creation and the part upload.
#include <v2coms/vcloudprintapi.h>

#include "vcloudprintapi_internal.h"

#include <v2util/simplefile.h>
#include <v2util/vimorutilities.h>

#include <string>

using namespace cloud_detail;

// ---- The URL choice ----

bool VCloudPrintAPI::RunJobRequest(JobRequest request, const CVString &baseUrl, const ByteBuffer *body,
                                   ByteBuffer &reply) {
  reply.Empty();
  switch (request) {
    case JobRequest::Configuration: {
      CVString host, path;
      SplitServiceURL(baseUrl, host, path);
      path += u"/Configuration";
      return GetDataFromServer(host, path, reply);
    }
    case JobRequest::CreateJob:
      return PostDataToServer(baseUrl + CVString(u"/Job/Create"), *body, reply);
    case JobRequest::AddJobPart:
      return PostDataToServer(baseUrl + CVString(u"/Job/Part/Add/") + m_Job.JobId, *body, reply);
  }
  return false;
}

bool VCloudPrintAPI::RequestWithUrlChoice(JobRequest request, const ByteBuffer *body, ByteBuffer &reply) {
  // A request that fails without any answer moves the client to the other
  // URL; an answer of any kind (an error page too) does not. The choice
  // sticks for the later requests of this client.
  bool ok = false;
  reply.Empty();
  if (m_bUsePrimaryURL) {
    const CVString primary = m_Token.PrimaryURL;
    if (!primary.IsBlank()) {
      ok = RunJobRequest(request, primary, body, reply);
      if (!ok && reply.isEmpty()) m_bUsePrimaryURL = false;
    }
  }
  if (!m_bUsePrimaryURL) {
    const CVString secondary = m_Token.SecondaryURL;
    if (!secondary.IsBlank()) ok = RunJobRequest(request, secondary, body, reply);
    if (!ok && reply.isEmpty()) m_bUsePrimaryURL = true;
  }
  return ProcessXMLResponse(reply);
}

// ---- Configuration and document types ----

bool VCloudPrintAPI::GetConfiguration() {
  // Fetched at most once between resets, whatever the outcome.
  if (!m_bConfigurationNeeded) return true;
  m_bConfigurationNeeded = false;
  SetCurrentState(E_STATE_CONFIGURATION);
  ByteBuffer reply;
  return RequestWithUrlChoice(JobRequest::Configuration, nullptr, reply);
}

bool VCloudPrintAPI::IsMimeTypeSupported(const CVString &extension) {
  try {
    if (!GetConfiguration()) return false;
    if (m_vSupportedMimeTypes.empty()) return true;
    for (const VCloudAPIMimeType &type : m_vSupportedMimeTypes) {
      if (type.FileExtension.CompareNoCase(extension) == 0) return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

CVString VCloudPrintAPI::GetMimeTypeOfFile(const CVString &fileName) {
  CVString result(kDefaultMimeType);
  try {
    if (!GetConfiguration() || m_vSupportedMimeTypes.empty()) return result;
    const int dot = fileName.ReverseFind(u'.');
    const CVString extension = dot > 0 ? fileName.Mid(dot + 1) : CVString();
    for (const VCloudAPIMimeType &type : m_vSupportedMimeTypes) {
      if (type.FileExtension.CompareNoCase(extension) == 0) return type.MimeTypeValue;
    }
  } catch (...) {
  }
  return result;
}

// ---- Jobs ----

bool VCloudPrintAPI::CreateJob(const CVString &fileName, const CVString &jobName) {
  try {
    SetCurrentState(E_STATE_CREATE_JOB);
    m_Job.FileName = fileName;
    const CVString text = CVString(u"<string xmlns=\"") + CVString(kSerializationNamespace) +
                          CVString(u"\">") + VimorUtilities::EncodeURI(jobName) + CVString(u"</string>");
    ByteBuffer body;
    body.append(text.GetAsMultiByte(kCodePageAnsi));
    ByteBuffer reply;
    return RequestWithUrlChoice(JobRequest::CreateJob, &body, reply);
  } catch (...) {
    return false;
  }
}

bool VCloudPrintAPI::SendJob(const CVString &path) {
  try {
    SetCurrentState(E_STATE_ADD_JOB_PART);
    ByteBuffer body;
    SimpleFile file(path, SimpleFile::kEncodingBytes);
    if (!file.ReadTheFile(body, 0)) return false;
    ByteBuffer reply;
    return RequestWithUrlChoice(JobRequest::AddJobPart, &body, reply);
  } catch (...) {
    return false;
  }
}
