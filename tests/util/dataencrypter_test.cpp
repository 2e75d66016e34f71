// DataEncrypter: round trips, tamper and foreign-key detection, and the
// key file's creation, permissions and refusal rules.
#include <v2util/dataencrypter.h>

#include "common/scoped_environment.h"
#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary directory of its own for key files, so no test meets a key made by
// another or the user's real one.
class CDataEncrypterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path the key names would start at the file system's root, so the set-up stops
    // here.
    ASSERT_FALSE(m_dir.Path().empty());
    // The default key location follows XDG_DATA_HOME; keep it in the
    // temporary directory.
    m_env.Set("XDG_DATA_HOME", m_dir.Path());
  }

  // The default name lies in a subdirectory that no test makes; the encrypter has to create it
  // together with the key.
  std::string KeyPath(const char *name = "keys/datakey") const { return m_dir.Path() + "/" + name; }

  static std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

  // Reads the permissions of the entry itself without following a symbolic link. A missing or
  // unreadable path gives a value no real mode can have, so a comparison with 0600 fails instead
  // of passing by chance.
  static unsigned Mode(const std::string &path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return error || !std::filesystem::exists(status) ? 0xFFFFFFFFu
                                                     : static_cast<unsigned>(status.permissions());
  }

  // Members are destroyed in reverse order, so the directory outlives the environment object whose
  // variable names it.
  test_support::TemporaryDirectory m_dir{"v2util-enc-"};
  test_support::ScopedEnvironment m_env;
};

TEST_F(CDataEncrypterTest, RoundTripsDataOfManySizes) {
  const DataEncrypter encrypter(KeyPath());
  // The sizes lie on both sides of 16 and go beyond 65536. Zero is included because empty data
  // must also give a blob, and one that decrypts to empty data.
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 70000u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> plain(size);
    // The pattern runs 7, 38, 69 and so on, cut to a byte, and repeats only after 256 bytes, so
    // shifted or swapped pieces would be noticed.
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<uint8_t> blob;
    ASSERT_TRUE(encrypter.EncryptBytes(plain, blob));
    EXPECT_FALSE(blob.empty());
    // Filled beforehand to show that decryption replaces the content of its output and does not
    // append to it.
    std::vector<uint8_t> back{1, 2, 3};
    ASSERT_TRUE(encrypter.DecryptBytes(blob, back));
    EXPECT_EQ(back, plain);
  }
}

TEST_F(CDataEncrypterTest, BlobIsThePlainTextLengthAndTheFixedOverhead) {
  const DataEncrypter encrypter(KeyPath());
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 70000u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> blob;
    ASSERT_TRUE(encrypter.EncryptBytes(std::vector<uint8_t>(size, 0x5A), blob));
    // The overhead is the same for 15, 16 and 17 bytes, so the format has no padding and a blob's
    // size tells the size of its plain text.
    EXPECT_EQ(blob.size(), size + DataEncrypter::kOverhead);
  }
  ByteBuffer plain;
  plain.append(std::string_view("1.1"));
  plain.appendNullByte();
  EXPECT_EQ(encrypter.EncryptBytes(plain).getDword(), plain.getDword() + DataEncrypter::kOverhead);
}

TEST_F(CDataEncrypterTest, SamePlainTextGivesDifferentBlobsThatBothDecrypt) {
  const DataEncrypter encrypter(KeyPath());
  // The length of 16 keeps the embedded zeros: 3 + 1 + 5 + 1 + 5 + 1 bytes.
  const std::vector<uint8_t> plain = Bytes(std::string("1.1\0email\0a@b.c\0", 16));
  const std::vector<uint8_t> first = encrypter.EncryptBytes(plain);
  const std::vector<uint8_t> second = encrypter.EncryptBytes(plain);
  ASSERT_FALSE(first.empty());
  // Equal input must not give equal output, so a stored blob cannot be compared with a new one to
  // see whether the text changed; it has to be decrypted.
  EXPECT_NE(first, second);
  EXPECT_EQ(encrypter.DecryptBytes(first), plain);
  EXPECT_EQ(encrypter.DecryptBytes(second), plain);
  // The plain text does not show through.
  const std::string blobText(first.begin(), first.end());
  EXPECT_EQ(blobText.find("email"), std::string::npos);
}

TEST_F(CDataEncrypterTest, AnyFlippedByteMakesDecryptionFail) {
  const DataEncrypter encrypter(KeyPath());
  const std::vector<uint8_t> blob = encrypter.EncryptBytes(Bytes("token"));
  ASSERT_EQ(blob.size(), 5 + DataEncrypter::kOverhead);
  // Covers the whole blob, the overhead as well as the encrypted text, with the lowest and then
  // the highest bit of each byte changed.
  for (size_t pos = 0; pos < blob.size(); ++pos) {
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}}) {
      std::vector<uint8_t> tampered = blob;
      tampered[pos] ^= mask;
      // Starts non-empty so that the check below proves the output is cleared on failure, and no
      // caller can take old bytes for a result.
      std::vector<uint8_t> plain{9};
      EXPECT_FALSE(encrypter.DecryptBytes(tampered, plain)) << "byte " << pos;
      EXPECT_TRUE(plain.empty());
    }
  }
}

TEST_F(CDataEncrypterTest, TruncatedOrExtendedBlobFails) {
  const DataEncrypter encrypter(KeyPath());
  const std::vector<uint8_t> blob = encrypter.EncryptBytes(Bytes("token data"));
  std::vector<uint8_t> plain;
  // Nothing at all, a single byte, one byte too short for even an empty text, and a blob that
  // lacks only its last byte.
  for (size_t size : {size_t{0}, size_t{1}, DataEncrypter::kOverhead - 1, blob.size() - 1}) {
    const std::vector<uint8_t> shorter(blob.begin(), blob.begin() + static_cast<long>(size));
    EXPECT_FALSE(encrypter.DecryptBytes(shorter, plain)) << size;
  }
  std::vector<uint8_t> longer = blob;
  longer.push_back(0);
  EXPECT_FALSE(encrypter.DecryptBytes(longer, plain));
  EXPECT_FALSE(encrypter.DecryptBytes(nullptr, 0, plain));
}

TEST_F(CDataEncrypterTest, BlobMadeWithAnotherKeyFileFails) {
  const DataEncrypter mine(KeyPath("a/datakey"));
  const DataEncrypter other(KeyPath("b/datakey"));
  const std::vector<uint8_t> blob = mine.EncryptBytes(Bytes("secret"));
  // Decryption does not make a key, so without this step the next refusal would come from a
  // missing key file and would say nothing about a wrong key.
  ASSERT_FALSE(other.EncryptBytes(Bytes("x")).empty());  // makes the other key
  std::vector<uint8_t> plain;
  EXPECT_FALSE(other.DecryptBytes(blob, plain));
  // The same blob still opens with its own key, so the refusal above was due to the key and not to
  // the blob.
  EXPECT_TRUE(mine.DecryptBytes(blob, plain));
}

TEST_F(CDataEncrypterTest, DefaultKeyFileIsPrivateInTheUserDataDirectory) {
  const DataEncrypter encrypter;
  const std::string expected = m_dir.Path() + "/v2coms/datakey";
  EXPECT_EQ(encrypter.GetKeyFilePath(), expected);
  // The key file appears with the first encryption, not with the construction, so this must come
  // before the file is examined.
  ASSERT_FALSE(encrypter.EncryptBytes(Bytes("x")).empty());
  EXPECT_EQ(Mode(expected), 0600u);
  EXPECT_EQ(Mode(m_dir.Path() + "/v2coms"), 0700u);
  EXPECT_EQ(fs::file_size(expected), DataEncrypter::kKeySize);
  // No temporary files are left beside it.
  size_t entries = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(m_dir.Path() + "/v2coms")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(CDataEncrypterTest, KeyFileIsCreatedPrivateWhateverTheUmask) {
  // A umask of 0 removes no permission bits, so a private mode can only come from the mode the
  // encrypter asks for or sets.
  const mode_t old = umask(0);
  const DataEncrypter encrypter(KeyPath());
  const bool made = !encrypter.EncryptBytes(Bytes("x")).empty();
  // The umask belongs to the whole process. It is put back before the assertion, which could
  // otherwise leave the test with the mask still open.
  umask(old);
  ASSERT_TRUE(made);
  EXPECT_EQ(Mode(KeyPath()), 0600u);
}

TEST_F(CDataEncrypterTest, DecryptionNeverCreatesAKey) {
  const DataEncrypter encrypter(KeyPath());
  // Long enough for four bytes of plain text, so its length alone does not rule it out.
  std::vector<uint8_t> blob(DataEncrypter::kOverhead + 4, 0);
  blob[0] = 'V';
  blob[1] = '2';
  blob[2] = 'E';
  blob[3] = 1;
  std::vector<uint8_t> plain;
  EXPECT_FALSE(encrypter.DecryptBytes(blob, plain));
  // A key made here could not open any existing blob, so a failed decryption must leave the disk
  // as it was.
  EXPECT_FALSE(fs::exists(KeyPath()));
}

TEST_F(CDataEncrypterTest, RefusesKeyFileThatIsNotPrivate) {
  const DataEncrypter encrypter(KeyPath());
  const std::vector<uint8_t> blob = encrypter.EncryptBytes(Bytes("secret"));
  ASSERT_FALSE(blob.empty());
  // The empty braces stand for the end-of-stream iterator, so this takes the complete file.
  const std::vector<uint8_t> keyBefore = [&] {
    std::ifstream in(KeyPath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();

  // Readable by the group, readable by others, and writable by the group: one extra bit is enough
  // for a refusal.
  for (mode_t mode : {0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(KeyPath().c_str(), mode), 0);
    std::vector<uint8_t> plain;
    EXPECT_FALSE(encrypter.DecryptBytes(blob, plain));
    std::vector<uint8_t> fresh;
    // Encryption must fail as well. Making a new key in place of the refused one would leave every
    // earlier blob unreadable.
    EXPECT_FALSE(encrypter.EncryptBytes(Bytes("x"), fresh));
  }
  // The refused key is not replaced; once private again it works.
  ASSERT_EQ(chmod(KeyPath().c_str(), 0600), 0);
  std::ifstream in(KeyPath(), std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), keyBefore);
  EXPECT_EQ(encrypter.DecryptBytes(blob), Bytes("secret"));
}

TEST_F(CDataEncrypterTest, RefusesSymbolicLinkAndKeyOfWrongLength) {
  const DataEncrypter real(KeyPath());
  const std::vector<uint8_t> blob = real.EncryptBytes(Bytes("secret"));
  ASSERT_FALSE(blob.empty());

  const std::string linkPath = KeyPath("keys/linked");
  // The target is a valid private key that opens this very blob, so the link itself is the only
  // ground for refusal.
  fs::create_symlink(KeyPath(), linkPath);
  std::vector<uint8_t> plain;
  EXPECT_FALSE(DataEncrypter(linkPath).DecryptBytes(blob, plain));

  for (size_t length : {size_t{0}, DataEncrypter::kKeySize - 1, DataEncrypter::kKeySize + 1}) {
    SCOPED_TRACE(length);
    const std::string path = KeyPath("keys/odd");
    // Clears the file of the previous round; in the first round there is none, which is not an
    // error.
    fs::remove(path);
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before it is used below.
    std::ofstream(path, std::ios::binary) << std::string(length, 'k');
    // The mode is made right so that only the length can be the reason for the refusal.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    std::vector<uint8_t> out;
    EXPECT_FALSE(DataEncrypter(path).EncryptBytes(Bytes("x"), out));
    EXPECT_EQ(fs::file_size(path), length);  // left alone
  }
}

TEST_F(CDataEncrypterTest, RacingCreatorsAgreeOnOneKey) {
  constexpr int kThreads = 8;
  const std::string path = KeyPath("race/datakey");
  // Sized before the threads start, so each one writes to its own element and no lock is needed.
  std::vector<std::vector<uint8_t>> blobs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // Each thread has its own encrypter, so they can agree only through the file.
    threads.emplace_back([&, i] { blobs[i] = DataEncrypter(path).EncryptBytes(Bytes("same user")); });
  }
  for (std::thread &t : threads) t.join();
  const DataEncrypter reader(path);
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_FALSE(blobs[i].empty()) << i;
    // One reader opens all the blobs. A thread that had encrypted with a key that lost the race,
    // and so is not in the file, would fail here.
    EXPECT_EQ(reader.DecryptBytes(blobs[i]), Bytes("same user")) << i;
  }
}

TEST_F(CDataEncrypterTest, RefusesPlainTextAboveTheLimit) {
  const DataEncrypter encrypter(KeyPath());
  std::vector<uint8_t> blob{1};
  // The pointer is null, so the size has to be refused before any data is touched; the output is
  // cleared all the same.
  EXPECT_FALSE(encrypter.EncryptBytes(nullptr, DataEncrypter::kMaxPlainSize + 1, blob));
  EXPECT_TRUE(blob.empty());
  EXPECT_FALSE(encrypter.EncryptBytes(nullptr, 4, blob));
}

TEST_F(CDataEncrypterTest, ByteBufferFormsRoundTripTheStoredSignInText) {
  // The stored sign-in text: NUL-terminated strings and a two-byte end.
  ByteBuffer plain;
  for (const char *piece : {"1.1", "email", "user@example.test", "1.0"}) {
    plain.append(std::string_view(piece));
    plain.appendNullByte();
  }
  plain.appendNullChar();
  const DataEncrypter encrypter(KeyPath());
  const ByteBuffer blob = encrypter.EncryptBytes(plain);
  ASSERT_FALSE(blob.isEmpty());
  EXPECT_EQ(encrypter.DecryptBytes(blob), plain);

  ByteBuffer tampered = blob;
  // Flips one bit in the middle byte of the blob.
  tampered.getLpbyte()[blob.getDword() / 2] ^= 0x20;
  // Four bytes long at first, so that the emptying on failure can be seen.
  ByteBuffer out(4);
  EXPECT_FALSE(encrypter.DecryptBytes(tampered, out));
  EXPECT_TRUE(out.isEmpty());
  // The form that returns a buffer reports failure as an empty one, so its callers cannot tell a
  // failure from an empty plain text.
  EXPECT_TRUE(encrypter.DecryptBytes(ByteBuffer()).isEmpty());
}

}  // namespace
