// The removable-drive method: a list of printer addresses in a file that a
// user brings on a drive, reported like the findings of a network method.
#include <v2coms/devicediscovery.h>

#include "devicediscovery_internal.h"

#include <platform/drive_places.h>

#include <v2util/bytebuffer.h>
#include <v2util/simplefile.h>

namespace {

constexpr char16_t kDriveFileName[] = u"vimor_discovery_data.txt";
// Between two looks at the drives.
constexpr uint32_t kDrivePollMs = 1000;
// The file comes from anyone who can plug in a drive: a larger file is not
// read at all, at most kMaxDriveAddresses addresses are taken from it, and
// a piece longer than any host name (255) is no address and is dropped.
constexpr uint32_t kMaxDriveFileBytes = 64 * 1024;
constexpr size_t kMaxDriveAddresses = 1024;
constexpr int kMaxDriveAddressLength = 255;

// The first place that holds the file, or blank.
CVString FindDriveFile() {
  for (const std::string &place : platform::RemovableDrivePlaces()) {
    CVString path = CVString::FromAnsi(place);
    if (path.IsEmpty()) continue;
    if (path.GetAt(path.GetLength() - 1) != u'/') path += u'/';
    path += kDriveFileName;
    if (SimpleFile::DoesFileExist(path)) return path;
  }
  return CVString();
}

}  // namespace

void DeviceDiscovery::DiscoverThumbDriveContent() {
  // Look once a second until a place has the file or the engine stops.
  // The places are worked out again for every look, so a drive mounted
  // meanwhile is found.
  CVString path;
  while (!IsStopSet()) {
    path = FindDriveFile();
    if (!path.IsEmpty()) break;
    m_hStopEvent->Wait(kDrivePollMs);
  }
  if (path.IsEmpty()) return;

  // Read it whole as ANSI text (up to a zero byte) and split it at every
  // ','; each piece is an address text as it stands (no trimming). An
  // unreadable, over-long or empty file gives no records.
  SimpleFile file(path, SimpleFile::kEncodingBytes);
  ByteBuffer content;
  if (!file.ReadTheFile(content, kMaxDriveFileBytes)) return;
  const CVString text = content.getAsStringValueFromAnsiBuffer();

  std::vector<PrintingDevice> batch;
  int start = 0;
  for (CVString piece = text.Tokenize(u',', start); start != -1 && batch.size() < kMaxDriveAddresses;
       piece = text.Tokenize(u',', start)) {
    // An empty piece would only fail identification.
    if (piece.IsEmpty() || piece.GetLength() > kMaxDriveAddressLength) continue;
    PrintingDevice device;  // DISCOVERY_UNKNOWN, as constructed
    device.m_strIPAddress = piece;
    batch.push_back(std::move(device));
  }
  ReportNetworkBatch(batch);
}

void DeviceDiscovery::StartRemovableDriveDiscovery() {
  OwnedCriticalResource lock(m_Lock, __FILE__, __LINE__);
  StartThread(ThreadKind::Drive, {});
}
