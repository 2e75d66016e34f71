// SimpleFile: whole-file reads with their bounds, writes with the
// attribute actions, and existence checks, in a temporary folder.
#include <v2util/simplefile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test works in its own folder, where SimpleFile reads or writes whole files and the helpers
// prepare or inspect them through standard streams, independently of the class under test.
// SimpleFile reports success as a bool and keeps the reason for a failure in GetLastError(). Reads
// are limited both by the caller's bound and by the buffer's own ceiling, and writes take an
// attribute action that decides how a read-only target is treated.
class SimpleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("v2util-simplefile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same seed and test name may have left behind.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ignored;
    // Gives the owner full rights again before the cleanup. Most tests have no such file, so the
    // error is ignored.
    fs::permissions(m_dir / "readonly", fs::perms::owner_all, ignored);
    fs::remove_all(m_dir, ignored);
  }
  // An empty name yields the folder itself, which the tests use as a path that exists but is no
  // regular file.
  CVString Path(const std::string &name) const { return CVString::FromAnsi((m_dir / name).string()); }
  void Put(const std::string &name, const std::string &bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // caller reads them.
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string &name) const {
    std::ifstream in(m_dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path m_dir;
};

TEST_F(SimpleFileTest, ReadsTheWholeFileAsItsBytes) {
  // The explicit length of 12 keeps the embedded NUL and the line ending after it; without it the
  // string would stop at the NUL.
  const std::string bytes("1.2.3.4,\xe9\0\r\n", 12);
  Put("list.txt", bytes);
  SimpleFile file(Path("list.txt"), SimpleFile::kEncodingBytes);
  ByteBuffer content;
  // Old content shows that a read replaces the buffer instead of appending to it.
  content.append(std::string_view("old"));
  ASSERT_TRUE(file.ReadTheFile(content, 0));
  EXPECT_EQ(std::string(content.Bytes().begin(), content.Bytes().end()), bytes);
  EXPECT_EQ(file.GetLastError(), 0u);
  Put("empty", "");
  ASSERT_TRUE(SimpleFile(Path("empty"), 0).ReadTheFile(content, 0));
  EXPECT_TRUE(content.isEmpty());
}

// A failed read also empties the buffer, so a caller never mistakes earlier content for the
// file's. A bound of 0 means no limit from the caller.
TEST_F(SimpleFileTest, ReadFailuresGiveTheirNumbersAndAnEmptyBuffer) {
  Put("big", std::string(100, 'x'));
  struct Case {
    CVString path;
    uint32_t maxBytes;
    int mode;
    uint32_t error;
  };
  const Case cases[] = {
      {Path("missing"), 0, 0, 2}, {Path("no-dir/file"), 0, 0, 2}, {Path(""), 0, 0, 5},  // the folder itself
      {Path("big"), 99, 0, 223},  // larger than the caller allows
      {Path("big"), 0, 1, 87},    // no such encoding mode
      {CVString(), 0, 0, 87},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.path.Str()));
    SimpleFile file(c.path, c.mode);
    ByteBuffer content;
    content.append(std::string_view("old"));
    EXPECT_FALSE(file.ReadTheFile(content, c.maxBytes));
    EXPECT_EQ(file.GetLastError(), c.error);
    EXPECT_TRUE(content.isEmpty());
  }
  ByteBuffer exact;
  // The bound is inclusive: a file of 100 bytes passes with 100 and fails with 99.
  EXPECT_TRUE(SimpleFile(Path("big"), 0).ReadTheFile(exact, 100));
  EXPECT_EQ(exact.getDword(), 100u);
}

// The buffer's ceiling of 50 holds with no caller bound and also with a larger one, so the smaller
// limit wins.
TEST_F(SimpleFileTest, ReadObeysTheBufferCeiling) {
  Put("big", std::string(100, 'x'));
  ByteBuffer small;
  small.setMaxBytes(50);
  SimpleFile file(Path("big"), 0);
  EXPECT_FALSE(file.ReadTheFile(small, 0));
  EXPECT_EQ(file.GetLastError(), 223u);
  EXPECT_FALSE(file.ReadTheFile(small, 1000)) << "the caller's bound cannot lift the ceiling";
}

TEST_F(SimpleFileTest, ReadsFilesThatReportNoSize) {
  ByteBuffer content;
  // Files under /proc report a size of 0 yet have content, so the read must go on to the end of
  // the file and not rely on the reported size.
  ASSERT_TRUE(SimpleFile(u"/proc/self/stat", 0).ReadTheFile(content, 0));
  EXPECT_GT(content.getDword(), 0u);
}

TEST_F(SimpleFileTest, WritesCreateAndReplace) {
  ByteBuffer content(std::string_view("first version").data(), 13);
  SimpleFile file(Path("out.bin"), 0);
  ASSERT_TRUE(file.WriteTheFile(content, SimpleFile::kAttributeNormal));
  EXPECT_EQ(Get("out.bin"), "first version");
  content.setWithLpbyte("2nd", 3);
  // The new text is shorter than the old one, so leftover bytes would show if the file were not
  // truncated.
  ASSERT_TRUE(file.WriteTheFile(content, SimpleFile::kAttributeKeep));
  EXPECT_EQ(Get("out.bin"), "2nd");
  ASSERT_TRUE(file.WriteTheFile(ByteBuffer(), SimpleFile::kAttributeKeep));
  EXPECT_EQ(Get("out.bin"), "");
  // A missing parent folder is not created; the write fails.
  EXPECT_FALSE(SimpleFile(Path("no-dir/out"), 0).WriteTheFile(content, 1));
  // 7 is no known attribute action and is refused as a bad argument.
  EXPECT_FALSE(file.WriteTheFile(content, 7));
  EXPECT_EQ(file.GetLastError(), 87u);
}

TEST_F(SimpleFileTest, NormalAttributesMakeAReadOnlyFileWritable) {
  Put("readonly", "old");
  fs::permissions(m_dir / "readonly", fs::perms::owner_read);
  // Opening for append tests the permission without altering the content. A privileged user such
  // as root gets past the mode bits, and then the refusal below cannot occur.
  if (std::ofstream(m_dir / "readonly", std::ios::app))
    GTEST_SKIP() << "this user writes read-only files anyway";
  const ByteBuffer content(std::string_view("new").data(), 3);
  SimpleFile file(Path("readonly"), 0);
  // Keeping the attributes respects the read-only state: the write fails with 5 and the old
  // content survives.
  EXPECT_FALSE(file.WriteTheFile(content, SimpleFile::kAttributeKeep));
  EXPECT_EQ(file.GetLastError(), 5u);
  EXPECT_EQ(Get("readonly"), "old");
  // The normal action lifts the read-only state first, so the same write now succeeds.
  EXPECT_TRUE(file.WriteTheFile(content, SimpleFile::kAttributeNormal));
  EXPECT_EQ(Get("readonly"), "new");
}

TEST_F(SimpleFileTest, ExistenceMeansARegularFile) {
  Put("here", "x");
  EXPECT_TRUE(SimpleFile::DoesFileExist(Path("here")));
  EXPECT_TRUE(SimpleFile(Path("here"), 0).DoesFileExist());
  EXPECT_FALSE(SimpleFile::DoesFileExist(Path("gone")));
  EXPECT_FALSE(SimpleFile::DoesFileExist(Path("")));  // a folder
  EXPECT_FALSE(SimpleFile::DoesFileExist(CVString()));
}

}  // namespace
