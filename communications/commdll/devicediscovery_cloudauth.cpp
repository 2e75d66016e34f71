// PrintingDevice::IsCloudAuthenticated: whether the current user's stored
// cloud sign-in restores to a valid token for a printer.
#include <v2coms/printingdevice.h>

#include <v2coms/vcloudprintapi.h>
#include <v2util/bytebuffer.h>
#include <v2util/productdata.h>
#include <v2util/registrykey.h>

namespace {

constexpr char16_t kPreferencesKey[] = u"Walkup\\Preferences";
// The model type of the printer's own product data.
constexpr int kPrinterModelType = 4;
constexpr uint32_t kCheckTimeoutSeconds = 30;

}  // namespace

bool PrintingDevice::IsCloudAuthenticated(const void *printerHandle) {
  if (printerHandle == nullptr || printerHandle == InvalidPrinterHandle()) return false;
  try {
    const ProductData product(printerHandle, CVString(), kPrinterModelType, CVString());
    const CVString printerName = product.GetPrinterName();
    RegistryKey key;
    key.CreateRegistryKey(HKEY_CURRENT_USER,
                          User::GetUserBasePathFromRegistry(true) + CVString(kPreferencesKey), KEY_READ);
    const ByteBuffer blob = key.GetBytesValue(VCloudPrintAPI::GetPersistedDataName());
    VCloudPrintAPI api(printerName, kCheckTimeoutSeconds);
    api.RestoreEncryptedUserTokenData(blob, true);
    return api.IsAuthenticated();
  } catch (...) {
    return false;
  }
}
