// Printing to a USB printer through the library's USB print path, which
// writes a whole file: the job is first kept in a file of the job's
// temporary directory (CUPS's TMPDIR), then written to the printer that
// has the URI's serial number.
#include "print_job.h"

#include "device_identity.h"
#include "side_channel.h"

#include <v2coms/usbprint.h>
#include <v2util/bytebuffer.h>
#include <v2util/hostenvironment.h>
#include <v2util/simplefile.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace cups_backend {

namespace {

// The library's USB path reads at most this much (ByteBuffer's ceiling).
constexpr uint64_t kMaxUsbJobBytes = uint64_t{1} << 30;

// Two random numbers in the name keep jobs that run at the same time from sharing a file.
std::string TemporaryPath() {
  std::random_device random;
  const std::string name = "v2coms-usb-" + std::to_string(random()) + std::to_string(random()) + ".prn";
  return HostEnvironmentValue("TMPDIR").value_or("/tmp") + "/" + name;
}

// Removes the job's file on every path.
class TemporaryFile {
 public:
  TemporaryFile() : m_strPath(TemporaryPath()) {}
  // The result is ignored: when the job ends before the file was written, there is nothing to
  // remove.
  ~TemporaryFile() { std::remove(m_strPath.c_str()); }
  // A copy would remove the same path when it is destroyed, while the other object still uses the
  // file.
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  const std::string &Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

// Reads the whole job (all copies) into content: 0, or the exit code.
int ReadJob(JobInput &input, CancelOnTerminate &cancel, BackendLog &log, std::string &content) {
  std::vector<char> chunk(64 * 1024);
  std::string once;
  for (;;) {
    // Cancellation is looked at once per chunk, so a read that is waiting for input finishes
    // first.
    if (cancel.Cancelled()) return kBackendOk;
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), input.pInput);
    once.append(chunk.data(), got);
    // Checked after each chunk, so an endless input is given up at most one chunk past the limit
    // instead of filling memory.
    if (once.size() > kMaxUsbJobBytes) {
      log.Message("ERROR", "The job is larger than the USB print path takes (1 GiB).");
      return kBackendFailed;
    }
    // fread returns less than asked only at the end of the input or on an error; ferror tells the
    // two apart.
    if (got < chunk.size()) {
      if (std::ferror(input.pInput)) {
        log.Message("ERROR", "Unable to read the print data.");
        return kBackendFailed;
      }
      break;
    }
  }
  const int copies = input.bRewindable ? input.nCopies : 1;
  // Counted in 64 bits before the copies are built: 600 MiB sent twice is 1200 MiB and is refused
  // here, though one copy passed the check above.
  if (once.size() * static_cast<uint64_t>(copies) > kMaxUsbJobBytes) {
    log.Message("ERROR", "The job is larger than the USB print path takes (1 GiB).");
    return kBackendFailed;
  }
  for (int i = 0; i < copies; ++i) content += once;
  // -1 lets PrintToUsb go on; 0 or more is an exit code that it returns at once.
  return -1;
}

}  // namespace

int PrintToUsb(const DeviceUri &uri, JobInput &input, const HostChannels &channels, CancelOnTerminate &cancel,
               BackendLog &log) {
  USB_PRINTER_INTERFACE printer;
  // The printer is looked up before any input is read, so a job for an absent printer goes back to
  // CUPS without being copied.
  if (!FindUsbPrinter(uri.strSerial, printer)) {
    log.Message("INFO", "Waiting for the USB printer " + uri.strSerial + " to be connected.");
    log.Write("STATE: +offline-report\n");
    return kBackendRetry;
  }
  log.Write("STATE: -offline-report\n");
  const std::string deviceId = v2util::Narrow(printer.m_strDeviceId.Str());
  std::unique_ptr<SideChannelResponder> sideChannel;
  if (channels.bSideChannel) {
    // Made before the job is read, so CUPS's questions are answered while input still arrives. The
    // lambda holds its own copy of the ID, and each return below ends the responder's thread
    // through its destructor.
    sideChannel = std::make_unique<SideChannelResponder>(SideChannelAnswers(
        std::string(), std::string(), [deviceId] { return deviceId; }, nullptr, cancel.StopHandle()));
  }

  std::string content;
  const int read = ReadJob(input, cancel, log, content);
  if (read >= 0) return read;
  // Catches a cancellation that came during the last read, after ReadJob's own check.
  if (cancel.Cancelled()) return kBackendOk;
  if (content.empty()) {
    log.Message("INFO", "The job is empty; nothing was sent.");
    return kBackendOk;
  }

  // Declared before writer and usb, so it is destroyed after them and the file is removed only
  // when both are done with it.
  TemporaryFile file;
  const ByteBuffer buffer(content.data(), content.size());
  SimpleFile writer(CVString::FromAnsi(file.Path()), SimpleFile::kEncodingBytes);
  if (!writer.WriteTheFile(buffer, SimpleFile::kAttributeKeep)) {
    log.Message("ERROR", "Unable to keep the job in " + file.Path() + ".");
    return kBackendFailed;
  }
  USBPrint usb;
  // The printer may have been unplugged while the job was read, so this failure asks for a retry,
  // as a failed lookup does.
  if (!usb.ConnectToInterface(printer.m_strDevicePath)) {
    log.Message("INFO",
                "The USB printer " + uri.strSerial + " went away; the job is kept for a later attempt.");
    return kBackendRetry;
  }
  log.Message("INFO", "Sending the job to the USB printer.");
  const int written = usb.WriteFile(CVString::FromAnsi(file.Path()));
  // The cast fits because ReadJob keeps the content within 2^30 bytes. Any count other than the
  // full size, an error value included, counts as a failed job.
  if (written != static_cast<int>(content.size())) {
    log.Message("ERROR", "The USB printer did not take the job; it is kept for a later attempt.");
    return kBackendRetry;
  }
  log.Message("INFO", "Print file sent, " + std::to_string(written) + " bytes.");
  return kBackendOk;
}

}  // namespace cups_backend
