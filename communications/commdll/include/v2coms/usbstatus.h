// USBStatus: the status channel of a USB printer. The printer's imaging-
// class interface carries two pipes beside its print interface; requests
// (XML text) go out on one and responses come back on the other, each as
// one or more packets of a 10-byte header and a payload.
#pragma once

#include <v2coms/export.h>
#include <v2coms/usbutilities.h>
#include <v2util/cvstring.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

// Result codes of USBStatus (0 is success). Never renumbered.
enum USBStatusResult : int {
  USBSTATUS_OK = 0,
  USBSTATUS_ERR_PORT_NOT_FOUND = 15000,  // no USB printer matches the port name
  USBSTATUS_ERR_NO_MEMORY = 15001,       // a packet or response buffer could not be had
  USBSTATUS_ERR_READ = 15002,            // a header or payload read failed, came short or timed out
  USBSTATUS_ERR_BAD_HEADER = 15003,      // a received header value is out of range
  USBSTATUS_ERR_TOO_LARGE = 15004,       // the response does not fit (see RequestXML, RequestXMLToFile)
  USBSTATUS_ERR_WRITE = 15005,           // writing a packet to the request pipe failed
  USBSTATUS_ERR_NOT_CONNECTED = 15007,   // the pipes are not open, or the output file cannot be made
  USBSTATUS_ERR_SETUPAPI = 15008,        // the system has no USB enumeration
};

// The message of a result: the library's text for 0 and the 150xx codes,
// the system's text for the Windows numbers FindStatusEndPointFromPrinterPort
// passes on.
V2COMS_API CVString USBStatusErrorText(int code);

// A received packet header in host order.
struct packetheader {
  uint8_t signature;     // 0x78
  uint8_t version;       // 1
  uint16_t lastPacket;   // 1 on the final packet of a message, else 0
  uint16_t kind;         // 0, 1 or 2
  uint16_t length;       // payload bytes that follow the header
  uint16_t constant;     // 1 in what the library sends; not checked
  uint16_t requestType;  // 2 for an XML request; not checked
};

// One direction of the channel. The library opens pipes to the imaging
// interface's bulk endpoints itself; AttachPipes takes others (a bridge to
// another transport, a test double). Implementations need not be
// thread-safe: a USBStatus uses its pipes from one thread at a time.
class V2COMS_API USBStatusPipe {
 public:
  virtual ~USBStatusPipe();
  // Writes all size bytes, waiting at most timeoutMilliseconds for the
  // device to take them; false when it cannot.
  virtual bool Write(const uint8_t *bytes, size_t size, unsigned timeoutMilliseconds) = 0;
  // Reads up to size bytes, waiting at most timeoutMilliseconds: the count
  // read (> 0); 0 when the pipe has ended or nothing came in time; -1 on a
  // failure.
  virtual int64_t Read(uint8_t *buffer, size_t size, unsigned timeoutMilliseconds) = 0;
};

class USBStatusTestAccess;

// One exchange at a time per object: two threads must not use the same
// object at once, since one could read the other's response. Copies share
// the pipes (the last copy to go closes them) and the enumeration.
class V2COMS_API USBStatus {
 public:
  static constexpr size_t kHeaderBytes = 10;
  static constexpr uint8_t kSignature = 0x78;
  static constexpr uint8_t kVersion = 1;
  static constexpr uint16_t kRequestTypeXml = 2;
  // Requests are cut into payloads of at most this many bytes.
  static constexpr uint32_t kMaxRequestPayload = 4096;
  // The largest response payload RequestXMLToFile accepts in one packet.
  static constexpr uint32_t kMaxFilePayload = 4146;
  // The XML request text is cut to this many bytes.
  static constexpr size_t kMaxXmlRequestBytes = 499;
  // Ceilings on one response message: the text RequestXML collects, the
  // bytes RequestXMLToFile writes, and the packets of either.
  static constexpr uint32_t kMaxResponseBytes = 16u * 1024u * 1024u;
  static constexpr uint32_t kMaxResponseFileBytes = 256u * 1024u * 1024u;
  static constexpr uint32_t kMaxResponsePackets = 65536;
  // Default time limits: one read or write, and one whole response.
  static constexpr unsigned kDefaultIoTimeoutMilliseconds = 10000;
  static constexpr unsigned kDefaultExchangeTimeoutMilliseconds = 60000;

  USBStatus();
  USBStatus(const USBStatus &other);
  USBStatus &operator=(const USBStatus &other);
  ~USBStatus();

  // Finds the printer by its port name and opens the status pipes of the
  // same USB device. Port names:
  //   "lp0" or "/dev/usb/lp0"  the printer served by that usblp node;
  //   "usb://Make/Model?serial=X[&interface=N]"  a CUPS USB device URI: the
  //       printer whose serial number is X (percent escapes decoded; make
  //       and model are not compared); "interface=N" also asks for that
  //       interface number; a URI without a serial matches nothing;
  //   "\\?\usb#vid_..."  an interface path as USBPrint gives it (ignoring
  //       case).
  // Every imaging interface of the device is opened in turn; the last
  // one's pipes are kept. Returns 0 when the pipes are open (also when this
  // call found no imaging interface but an earlier call's pipes are still
  // open), USBSTATUS_ERR_SETUPAPI without USB enumeration,
  // USBSTATUS_ERR_PORT_NOT_FOUND when no printer matches (also for a
  // blank or null name), USBSTATUS_ERR_NOT_CONNECTED when no pipes could
  // be opened, or the Windows number of a failure to list the devices.
  int FindStatusEndPointFromPrinterPort(const char16_t *portName);

  // Sends "<soap-env>request</soap-env>" (8-bit text, cut to 499 bytes at
  // a character boundary; null is the empty request) and reads the
  // response. With n the response's bytes: when n < *capacity, output gets
  // the response as text (8-bit, widened) with a terminating zero at index
  // n at the latest, and the result is 0; otherwise USBSTATUS_ERR_TOO_LARGE
  // and output is untouched. Either way *capacity becomes n + 1. A null
  // output counts as capacity 0; a null capacity gives
  // USBSTATUS_ERR_TOO_LARGE before anything is sent. Other results:
  // USBSTATUS_ERR_NOT_CONNECTED, USBSTATUS_ERR_WRITE, USBSTATUS_ERR_READ,
  // USBSTATUS_ERR_BAD_HEADER, USBSTATUS_ERR_NO_MEMORY (the response passes
  // kMaxResponseBytes), USBSTATUS_ERR_TOO_LARGE (more than
  // kMaxResponsePackets packets; capacity unchanged). After a failure the
  // pipes stay open.
  int RequestXML(const char16_t *request, char16_t *output, int *capacity);

  // Sends the request as RequestXML does and writes the response's bytes
  // to the file (created or replaced after the request has gone out).
  // Returns 0, USBSTATUS_ERR_NOT_CONNECTED (no pipes; a null or empty file
  // name, refused before sending; a file that cannot be created or
  // written), USBSTATUS_ERR_WRITE, USBSTATUS_ERR_READ,
  // USBSTATUS_ERR_BAD_HEADER, or USBSTATUS_ERR_TOO_LARGE (a packet of more
  // than kMaxFilePayload bytes, or the response passes
  // kMaxResponseFileBytes or kMaxResponsePackets). On a failure the file
  // keeps what was written before it.
  int RequestXMLToFile(const char16_t *request, const char16_t *fileName);

  // Uses these pipes instead of the device's: request for what is sent,
  // response for what is read (they may be one object). Null closes.
  void AttachPipes(std::shared_ptr<USBStatusPipe> request, std::shared_ptr<USBStatusPipe> response);
  // Whether both pipes are open.
  bool IsConnected() const { return m_hRequestPipe && m_hResponsePipe; }
  // Time limits of one read or write and of one whole response (each at
  // least 1 ms).
  void SetTimeouts(unsigned ioMilliseconds, unsigned exchangeMilliseconds);

 private:
  friend class USBStatusTestAccess;

  // Sends bytes as one message of packets of request type requestType.
  // unused is kept for callers of the original interface. Prints the
  // three diagnostic lines on standard output.
  int WriteRequest(USBStatusPipe *pipe, const uint8_t *bytes, uint32_t length, uint16_t requestType,
                   int unused);
  // Reads and checks one header.
  int ReadHeader(USBStatusPipe *pipe, packetheader &header);
  // Builds the XML request and sends it; starts the response deadline.
  int SendXmlRequest(const char16_t *request);
  // Reads exactly size bytes of the response within the deadline.
  int ReadExact(USBStatusPipe *pipe, uint8_t *buffer, size_t size);

  std::shared_ptr<USBStatusPipe> m_hRequestPipe;
  std::shared_ptr<USBStatusPipe> m_hResponsePipe;
  std::shared_ptr<const USBSetupApi> m_hSetupApi;
  unsigned m_uIoTimeoutMilliseconds = kDefaultIoTimeoutMilliseconds;
  unsigned m_uExchangeTimeoutMilliseconds = kDefaultExchangeTimeoutMilliseconds;
  std::chrono::steady_clock::time_point m_tResponseDeadline{};
};
