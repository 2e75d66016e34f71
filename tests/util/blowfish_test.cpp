// BlowFish: the published ECB and key-length test vectors, whole-block
// processing, keying rules and copies.
#include <v2util/blowfish.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks a Blowfish cipher against published answers, then its key-length limits, block handling
// and copy semantics. FromHex feeds most of the tests: it reads two hex digits at a time, so
// "4EF9" becomes 0x4E, 0xF9, and an odd last digit is dropped. A cipher must accept a key through
// SetPassword before EncryptData or DecryptData will work; both change the caller's buffer in
// place and report through a bool. Later tests reuse rows of the vector table as expected values,
// so a changed row may have to be changed there too.
std::vector<uint8_t> FromHex(const std::string &hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Each field is hex text of 16 digits, that is one 8-byte key or block, and is decoded by FromHex
// inside the test. Plain pointers to literals let the table be constexpr.
struct EcbVector {
  const char *key;
  const char *plain;
  const char *cipher;
};

// Eric Young's standard Blowfish ECB vectors (8-byte keys).
constexpr EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

class CBlowFishVectorTest : public ::testing::TestWithParam<EcbVector> {};

// Runs once for each table row. Decryption starts from the block that encryption has just
// produced, so one buffer goes plain, cipher, plain and both directions are checked under a single
// key setup.
TEST_P(CBlowFishVectorTest, EncryptsAndDecryptsKnownAnswer) {
  const EcbVector &v = GetParam();
  BlowFish cipher;
  ASSERT_TRUE(cipher.SetPassword(FromHex(v.key)));
  std::vector<uint8_t> block = FromHex(v.plain);
  ASSERT_TRUE(cipher.EncryptData(block));
  EXPECT_EQ(block, FromHex(v.cipher));
  ASSERT_TRUE(cipher.DecryptData(block));
  EXPECT_EQ(block, FromHex(v.plain));
}

INSTANTIATE_TEST_SUITE_P(EricYoungEcb, CBlowFishVectorTest, ::testing::ValuesIn(kEcbVectors));

// Lengths 5 and 7 are not multiples of the 4-byte words Blowfish mixes into its subkeys, so the
// key has to wrap in the middle of a word. With 5 bytes the first word is F0E1D2C3 and the second
// is B4F0E1D2.
TEST(CBlowFishTest, KeyLengthVectorsFromFourToTwentyFourBytes) {
  // Prefixes of one key stream of increasing length, one plain block.
  const std::vector<uint8_t> keyStream = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  struct Case {
    size_t length;
    const char *cipher;
  };
  constexpr Case kCases[] = {
      {4, "BE1E639408640F05"}, {5, "B39E44481BDB1E6E"},  {7, "8BB77032F960629D"},
      {8, "E87A244E2CC85E82"}, {16, "93142887EE3BE15C"}, {24, "05044B62FA52D080"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.length);
    BlowFish cipher;
    // The pointer and length form passes just a prefix; the vector form would hand over all 24
    // bytes.
    ASSERT_TRUE(cipher.SetPassword(keyStream.data(), c.length));
    std::vector<uint8_t> block = FromHex("FEDCBA9876543210");
    ASSERT_TRUE(cipher.EncryptData(block));
    EXPECT_EQ(block, FromHex(c.cipher));
  }
}

// Tests both sides of each limit: 3 and 4 at the lower end, 56 and 57 at the upper.
TEST(CBlowFishTest, RefusesKeysOutsideFourToFiftySixBytes) {
  // 57 bytes long, so that even the refused longest case points at memory that exists.
  const std::vector<uint8_t> longKey(57, 0x5A);
  struct Case {
    size_t length;
    bool accepted;
  };
  constexpr Case kCases[] = {{0, false}, {3, false}, {4, true}, {56, true}, {57, false}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.length);
    // A new cipher for each case, so IsKeyed reflects this key alone and not one accepted in an
    // earlier round.
    BlowFish cipher;
    EXPECT_EQ(cipher.SetPassword(longKey.data(), c.length), c.accepted);
    EXPECT_EQ(cipher.IsKeyed(), c.accepted);
  }
  BlowFish cipher;
  // The length 8 is acceptable, which leaves the null pointer as the only ground for refusal.
  EXPECT_FALSE(cipher.SetPassword(nullptr, 8));
}

TEST(CBlowFishTest, UnkeyedOrRefusedKeyLeavesDataUnchanged) {
  BlowFish cipher;
  // Two whole blocks, so a false result comes from the missing key and not from a partial block.
  std::vector<uint8_t> data(16, 0x42);
  EXPECT_FALSE(cipher.EncryptData(data));
  EXPECT_FALSE(cipher.DecryptData(data));
  EXPECT_EQ(data, std::vector<uint8_t>(16, 0x42));

  // A refused key also drops the key set before.
  ASSERT_TRUE(cipher.SetPassword(FromHex("0123456789ABCDEF")));
  // One byte, below the minimum of four.
  EXPECT_FALSE(cipher.SetPassword(FromHex("01")));
  // The earlier key was valid, so a cipher that kept it after the refusal would encrypt here and
  // return true.
  EXPECT_FALSE(cipher.EncryptData(data));
  EXPECT_EQ(data, std::vector<uint8_t>(16, 0x42));
}

TEST(CBlowFishTest, EnciphersEachBlockOnItsOwnAndRoundTrips) {
  // The packet case: three blocks after an 8-byte clear header.
  BlowFish cipher;
  ASSERT_TRUE(cipher.SetPassword(FromHex("0123456789ABCD")));  // 7 bytes
  std::vector<uint8_t> packet(32);
  // Gives 1, 8, 15 and so on up to 218 at index 31. No value wraps or repeats, so the blocks all
  // differ and a swapped or skipped block would show.
  for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> original = packet;

  // Starts at offset 8 and covers 24 bytes, exactly the rest of the 32-byte packet.
  ASSERT_TRUE(cipher.EncryptData(packet.data() + 8, 24));
  EXPECT_TRUE(std::equal(packet.begin(), packet.begin() + 8, original.begin()));
  // The index counts from the start of the packet, where block 0 is the header; block 1 is bytes 8
  // to 15. Each block encrypted alone must equal its place in the packet, which would fail if a
  // block's result depended on the one before it.
  for (size_t block = 1; block < 4; ++block) {
    std::vector<uint8_t> single(original.begin() + block * 8, original.begin() + block * 8 + 8);
    ASSERT_TRUE(cipher.EncryptData(single));
    EXPECT_TRUE(std::equal(single.begin(), single.end(), packet.begin() + block * 8)) << block;
  }
  ASSERT_TRUE(cipher.DecryptData(packet.data() + 8, 24));
  EXPECT_EQ(packet, original);
}

TEST(CBlowFishTest, ByteBufferFormsProcessTheWholeBuffer) {
  BlowFish cipher;
  ASSERT_TRUE(cipher.SetPassword(FromHex("FFFFFFFFFFFFFFFF")));
  // Joins the plain texts of two table rows that share the all-FF key, so the expected result is
  // simply their two cipher texts joined.
  const std::vector<uint8_t> plain = FromHex("FFFFFFFFFFFFFFFF0000000000000000");
  ByteBuffer buffer(plain.data(), plain.size());
  ASSERT_TRUE(cipher.EncryptData(buffer));
  EXPECT_EQ(buffer.Bytes(), FromHex("51866FD5B85ECB8AF21E9A77B71C49BC"));
  ASSERT_TRUE(cipher.DecryptData(buffer));
  EXPECT_EQ(buffer.Bytes(), plain);
  ByteBuffer empty;
  // No data leaves no partial block, so an empty buffer counts as success.
  EXPECT_TRUE(cipher.EncryptData(empty));
}

TEST(CBlowFishTest, PartialFinalBlockIsLeftAsItIsAndReported) {
  BlowFish cipher;
  ASSERT_TRUE(cipher.SetPassword(FromHex("0000000000000000")));
  // 13 bytes are one whole block and 5 left over. The whole block is encrypted and the 5 bytes
  // stay zero, so a false result does not mean that the buffer is unchanged.
  std::vector<uint8_t> data(13, 0);
  EXPECT_FALSE(cipher.EncryptData(data));
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 8), FromHex("4EF997456198DD78"));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.end()), std::vector<uint8_t>(5, 0));

  // Shorter than one block, so here nothing at all is processed.
  std::vector<uint8_t> shortData(5, 0x11);
  EXPECT_FALSE(cipher.DecryptData(shortData));
  EXPECT_EQ(shortData, std::vector<uint8_t>(5, 0x11));

  std::vector<uint8_t> empty;
  EXPECT_TRUE(cipher.EncryptData(empty));
}

TEST(CBlowFishTest, CopyKeepsItsOwnScheduleKeyedAsTheSource) {
  BlowFish source;
  ASSERT_TRUE(source.SetPassword(FromHex("0000000000000000")));
  BlowFish copy(source);
  BlowFish assigned;
  assigned = source;
  // Rekeying the source after the copies were made is what exposes shared state. A copy that
  // followed the source would turn the zero block into F21E9A77B71C49BC, the table's answer under
  // the all-FF key.
  ASSERT_TRUE(source.SetPassword(FromHex("FFFFFFFFFFFFFFFF")));

  for (BlowFish *cipher : {&copy, &assigned}) {
    std::vector<uint8_t> block(8, 0);
    ASSERT_TRUE(cipher->EncryptData(block));
    EXPECT_EQ(block, FromHex("4EF997456198DD78"));
  }
  BlowFish unkeyed;
  // Assignment from an unkeyed cipher has to carry that state over too, or the old key would stay
  // in use.
  copy = unkeyed;
  EXPECT_FALSE(copy.IsKeyed());

  // The source was last keyed with all FF, so the moved cipher must give the answer for that key
  // and not for the first one.
  BlowFish moved(std::move(source));
  std::vector<uint8_t> block(8, 0xFF);
  ASSERT_TRUE(moved.EncryptData(block));
  EXPECT_EQ(block, FromHex("51866FD5B85ECB8A"));
}

}  // namespace
