// libFuzzer target for the address-book reply packets: the first byte
// chooses the reply kind (count, entries, password) and whether the
// client decrypts; the rest is the binary reply as cut out of the MTOM
// answer. An accepted entries reply is turned into recipients.
#include <v2coms/vgullhaven.h>
#include <v2util/appsettings.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// Friend of VGullhaven: the reply checks and the record readers.
class VGullhavenTestPeer {
 public:
  static void Run(VGullhaven &client, const uint8_t *data, size_t size, int kind) {
    client.m_ReplyData.setWithLpbyte(data, size);
    using K = VGullhaven::ReplyKind;
    static constexpr uint8_t kCommands[3][2] = {{0, 3}, {1, 3}, {1, 7}};
    const K kinds[3] = {K::Count, K::Entries, K::Password};
    const auto result = client.CheckReply(kCommands[kind][0], kCommands[kind][1], kinds[kind]);
    if (result != VGullhaven::ExchangeResult::Accepted) return;
    if (kinds[kind] == K::Count) {
      client.TakeCountReply();
      if (client.m_nEntryCount < 0 || client.m_nEntryCount > 0xFFFF) __builtin_trap();
      return;
    }
    if (kinds[kind] != K::Entries) return;
    const auto *records = client.TakeEntriesReply();
    if (records == nullptr) return;
    std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
    client.AppendRecipients(records, recipients);
    if (recipients.size() > VGullhaven::kMaxRecipients) __builtin_trap();
    for (const auto &recipient : recipients) {
      if (recipient->szName[31] != 0 || recipient->szFaxNumber[46] != 0) __builtin_trap();
      if (recipient->dwSource != VGullhaven::kRecipientSource) __builtin_trap();
    }
  }
};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // A test key only: no device firmware uses it.
  AppSettings::SetOverride("abook.packet_key", "0f1e2d3c4b5a69");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static VGullhaven plain(u"127.0.0.1", false);
  static VGullhaven encrypted(u"127.0.0.1", true);
  const int kind = data[0] % 3;
  VGullhaven &client = (data[0] & 0x80) ? encrypted : plain;
  VGullhavenTestPeer::Run(client, data + 1, size - 1, kind);
  return 0;
}
