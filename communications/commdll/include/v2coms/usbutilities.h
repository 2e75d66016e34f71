// USBUtilities: the base of the USB classes. It opens the system's USB
// printer enumeration once per object (on this system: the sysfs tree and
// the usblp device folder, whose locations are fixed when the object is
// made) and reads the properties of an enumerated device.
#pragma once

#include <v2coms/export.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <memory>

// The enumeration an object opened (defined inside the library): where it
// looks, and whether USB enumeration exists on this system at all.
struct USBSetupApi;
// One present device interface of an enumeration (defined inside the
// library).
struct USBDeviceInfo;

// Device properties GetRegistryProperty understands (the Windows codes).
inline constexpr uint32_t SPDRP_DEVICEDESC = 0x00;     // the product string
inline constexpr uint32_t SPDRP_HARDWAREID = 0x01;     // "USB\VID_04B8&PID_0005&REV_0100"
inline constexpr uint32_t SPDRP_COMPATIBLEIDS = 0x02;  // "USB\Class_07&SubClass_01&Prot_02"
inline constexpr uint32_t SPDRP_MFG = 0x0B;            // the manufacturer string
inline constexpr uint32_t SPDRP_FRIENDLYNAME = 0x0C;   // manufacturer and product

// Objects are used by one thread at a time; different objects may run on
// different threads. Copies share the opened enumeration, each holding a
// reference of its own.
class V2COMS_API USBUtilities {
 public:
  // Opens the enumeration: the sysfs root and the device folder are taken
  // from the settings layer now (V2COMS_USB_SYSFS, V2COMS_USB_DEV) and kept
  // for the life of the object.
  USBUtilities();
  USBUtilities(const USBUtilities &other);
  USBUtilities &operator=(const USBUtilities &other);
  virtual ~USBUtilities();

  // Whether the system has USB enumeration (its sysfs USB folder exists).
  // Without it every search of the derived classes finds nothing.
  bool IsSetupApiLoaded() const;

 protected:
  // A property of an enumerated device as text (its first string when the
  // property is a list); blank for an unknown code or a missing property.
  CVString GetRegistryProperty(const USBDeviceInfo &device, uint32_t property) const;

  std::shared_ptr<const USBSetupApi> m_hSetupApi;
};
