// A CUPS filter of the tests that asks the backend over the side channel:
// the printer's device ID, then an SNMP get of sysName.0 and a get-next of
// sysName (through libcups's cupsSideChannel* calls), and writes the
// answers as "key=value" lines as the job's output, which the backend
// delivers to the printer like any job.
//
//   cups_sc_filter JOB USER TITLE COPIES OPTIONS [FILE]   (run by cupsd)
#include <cups/sidechannel.h>

#include <cstdio>
#include <string>

namespace {

void Line(const std::string &key, const std::string &value) {
  std::printf("%s=%s\n", key.c_str(), value.c_str());
}

}  // namespace

int main(int argc, char **) {
  if (argc < 6) return 1;
  char data[2048];
  int length = sizeof data - 1;
  cups_sc_status_t status = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, data, &length, 30.0);
  Line("device-id", status == CUPS_SC_STATUS_OK ? std::string(data, static_cast<size_t>(length)) : "failed");

  length = sizeof data - 1;
  status = cupsSideChannelSNMPGet("1.3.6.1.2.1.1.5.0", data, &length, 30.0);
  Line("sysName", status == CUPS_SC_STATUS_OK ? std::string(data, static_cast<size_t>(length))
                                              : "failed " + std::to_string(status));

  length = sizeof data - 1;
  status = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_STATE, data, &length, 30.0);
  Line("state", status == CUPS_SC_STATUS_OK && length == 1
                    ? std::to_string(static_cast<unsigned char>(data[0]))
                    : "failed");
  std::fflush(stdout);
  return 0;
}
