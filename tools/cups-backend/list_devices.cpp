// Running the discovery engine for a listing.
#include "list_devices.h"

#include "device_identity.h"

#include <v2coms/devicediscovery.h>
#include <v2coms/usbdiscovery.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace cups_backend {

namespace {

using Clock = std::chrono::steady_clock;

// The callback's side: the engine calls it on its worker threads (one at
// a time); the listing thread takes the records.
class Inbox {
 public:
  static void Callback(DeviceDiscovery::DiscoveryCallbackType type, PrintingDevice *device, void *context) {
    auto &self = *static_cast<Inbox *>(context);
    {
      std::lock_guard<std::mutex> lock(self.m_mutex);
      if (type == DeviceDiscovery::CALLBACK_DISCOVERY_COMPLETE) {
        self.m_bComplete = true;
      } else if (device != nullptr && type == DeviceDiscovery::CALLBACK_DEVICE_FOUND) {
        self.m_qDevices.push_back(*device);
      }
    }
    DeviceDiscovery::ReleaseObject(device);
    self.m_changed.notify_all();
  }

  // Waits until deadline for a record or the completion.
  std::deque<PrintingDevice> Take(Clock::time_point deadline, bool &complete) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return !m_qDevices.empty() || m_bComplete; });
    std::deque<PrintingDevice> out;
    out.swap(m_qDevices);
    complete = m_bComplete;
    return out;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<PrintingDevice> m_qDevices;
  bool m_bComplete = false;
};

// Lists each USB printer once, by its serial number; the engine's USB
// record names the model, the interface list the serial and device ID.
void ListUsbPrinters(const PrintingDevice &record, std::set<std::string> &listed, std::FILE *out) {
  USBDiscovery discovery;
  std::vector<USB_PRINTER_INTERFACE> printers;
  if (!discovery.ListPrinterInterfaces(printers)) return;
  for (const USB_PRINTER_INTERFACE &printer : printers) {
    if (!printer.m_bReported || printer.m_strSerial.IsBlank()) continue;
    if (printer.m_strVendorId.CompareNoCase(record.m_strUsbVendorID) != 0 ||
        printer.m_strProductId.CompareNoCase(record.m_strUsbProductID) != 0) {
      continue;
    }
    const ListedPrinter entry = UsbPrinterEntry(printer);
    if (!listed.insert(entry.strUri).second) continue;
    std::fputs(ListingLine(entry).c_str(), out);
    std::fflush(out);
  }
}

std::vector<PrintingDevice::DiscoveryTypes> LocalTypes(const BackendSettings &settings) {
  std::vector<PrintingDevice::DiscoveryTypes> types;
  // With named networks the host's own are left alone.
  if (settings.vNetworks.empty()) {
    if (settings.methods.bSweep) types.push_back(PrintingDevice::DISCOVERY_NETWORK_SWEEP);
    if (settings.methods.bBroadcast) types.push_back(PrintingDevice::DISCOVERY_SNMP_BROADCAST);
    // DNS-SD browses the host's own links through the Avahi daemon.
    if (settings.methods.bDnssd) types.push_back(PrintingDevice::DISCOVERY_DNSSD);
  }
  if (settings.methods.bUsb) types.push_back(PrintingDevice::DISCOVERY_USB);
  return types;
}

}  // namespace

int ListDevices(const BackendSettings &settings, std::FILE *out, BackendLog &log) {
  Inbox inbox;
  DeviceDiscovery engine;
  const CVString community = CVString::FromAnsi(settings.strCommunity);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(settings.nDiscoverySeconds);

  const bool sweepNamed = settings.methods.bSweep && !settings.vNetworks.empty();
  if (sweepNamed) {
    // Each ExtendSearchToNetwork starts one sweep per sweep entry of the
    // configuration, so the configuration holds one.
    engine.Initialize(&inbox, Inbox::Callback, {PrintingDevice::DISCOVERY_NETWORK_SWEEP}, ModelsToDiscover(),
                      community, PrintingDevice::PDL_ANY);
    for (const auto &[address, mask] : settings.vNetworks) {
      engine.ExtendSearchToNetwork(CVString::FromAnsi(mask), CVString::FromAnsi(address));
    }
  }
  const std::vector<PrintingDevice::DiscoveryTypes> localTypes = LocalTypes(settings);
  engine.Initialize(&inbox, Inbox::Callback, localTypes, ModelsToDiscover(), community,
                    PrintingDevice::PDL_ANY);
  engine.DiscoverLocalDevices();
  if (localTypes.empty() && !sweepNamed) {
    log.Message("DEBUG", "no discovery method to run");
    return kBackendOk;
  }

  std::set<std::string> listed;
  for (;;) {
    bool complete = false;
    for (PrintingDevice &record : inbox.Take(deadline, complete)) {
      if (record.m_eDiscoveryType == PrintingDevice::DISCOVERY_USB) {
        ListUsbPrinters(record, listed, out);
        continue;
      }
      if (record.m_strIPAddress.IsBlank()) continue;
      const ListedPrinter entry = NetworkPrinterEntry(record, settings.strCommunity);
      if (!listed.insert(entry.strUri).second) continue;
      std::fputs(ListingLine(entry).c_str(), out);
      std::fflush(out);
    }
    if (Clock::now() >= deadline) {
      log.Message("DEBUG", "discovery stopped after cups.discovery_seconds");
      break;
    }
    if (complete) {
      if (engine.GetProgress().nThreadsRunning == 0) break;
      // The completion came; the last worker is ending.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  engine.ShutDown();
  return kBackendOk;
}

}  // namespace cups_backend
