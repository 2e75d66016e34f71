// ByteBuffer: growth and its ceiling, the terminators, and the readings as
// UTF-16, ANSI text and a little-endian number.
#include <v2util/bytebuffer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Built from the byte range and not from a C string, so zero bytes inside the buffer take part in
// the comparisons.
std::string BytesOf(const ByteBuffer &buffer) {
  return std::string(buffer.Bytes().begin(), buffer.Bytes().end());
}

TEST(ByteBufferTest, AppendsAndReportsLength) {
  ByteBuffer buffer;
  EXPECT_TRUE(buffer.isEmpty());
  // An empty buffer has no address to give, so callers must be ready for a null pointer.
  EXPECT_EQ(buffer.getLpbyte(), nullptr);
  EXPECT_EQ(buffer.getDword(), 0u);
  EXPECT_TRUE(buffer.appendLpbyte("ab", 2));
  EXPECT_TRUE(buffer.append(std::string_view("cd")));
  EXPECT_TRUE(buffer.append(uint8_t{'e'}));
  EXPECT_TRUE(buffer.appendNullByte());
  // This terminator is a UTF-16 one and adds two bytes: five letters, one null byte and these two
  // make the length of 8 checked next.
  EXPECT_TRUE(buffer.appendNullChar());
  EXPECT_EQ(buffer.getDword(), 8u);
  EXPECT_EQ(BytesOf(buffer), std::string("abcde\0\0\0", 8));
  ASSERT_NE(buffer.getLpbyte(), nullptr);
  buffer.getLpbyte()[0] = 'A';  // written in place
  EXPECT_EQ(buffer.getAt(0), 'A');
  // Index 8 is one past the last byte; reading there gives 0 and does not fail.
  EXPECT_EQ(buffer.getAt(8), 0);
  buffer.Empty();
  EXPECT_TRUE(buffer.isEmpty());
}

TEST(ByteBufferTest, AppendsItselfAndOtherBuffers) {
  ByteBuffer buffer(std::string_view("xy").data(), 2);
  // The source lies in the very memory that may move when the buffer grows, and its length changes
  // during the call; the result must still be the old two bytes added once.
  EXPECT_TRUE(buffer.append(buffer));
  EXPECT_EQ(BytesOf(buffer), "xyxy");
  ByteBuffer other;
  EXPECT_TRUE(other.append(buffer));
  EXPECT_EQ(other, buffer);
  // Source and target overlap: starting at the second byte of "xyxy" and taking two gives "yx",
  // which must survive the old content being replaced.
  EXPECT_TRUE(other.setWithLpbyte(other.getLpbyte() + 1, 2));  // from its own bytes
  EXPECT_EQ(BytesOf(other), "yx");
  EXPECT_TRUE(other.setWithLpbyte(nullptr, 0));
  EXPECT_TRUE(other.isEmpty());
}

TEST(ByteBufferTest, RefusesNullBytesAndGrowthPastTheCeiling) {
  ByteBuffer buffer;
  // A null pointer is refused only when bytes are asked for; with a length of zero it is a valid
  // append of nothing.
  EXPECT_FALSE(buffer.appendLpbyte(nullptr, 3));
  EXPECT_TRUE(buffer.appendLpbyte(nullptr, 0));
  buffer.setMaxBytes(4);
  EXPECT_TRUE(buffer.appendLpbyte("abc", 3));
  // Three bytes held and two more would make 5, over the ceiling of 4. Nothing is appended in
  // part.
  EXPECT_FALSE(buffer.appendLpbyte("de", 2));
  EXPECT_EQ(BytesOf(buffer), "abc") << "a refused append leaves the buffer unchanged";
  // The one byte still free is filled here, so after it both terminators are refused.
  EXPECT_TRUE(buffer.appendNullByte());
  EXPECT_FALSE(buffer.appendNullByte());
  EXPECT_FALSE(buffer.appendNullChar());
  EXPECT_FALSE(buffer.setWithLpbyte("12345", 5));
  EXPECT_FALSE(buffer.setSize(5));
  // Shrinking is allowed at the ceiling and cuts from the end, leaving the first two of the four
  // bytes.
  EXPECT_TRUE(buffer.setSize(2));
  EXPECT_EQ(BytesOf(buffer), "ab");
  // The buffer holds 2 bytes, and 2 + SIZE_MAX wraps round to 1, which a plain comparison of the
  // sum with the ceiling would let through. The refusal must come before any byte is read, as the
  // source is far shorter than claimed.
  EXPECT_FALSE(buffer.appendLpbyte("x", SIZE_MAX)) << "sizes that overflow are refused";
  EXPECT_EQ(ByteBuffer::kDefaultMaxBytes, ByteBuffer().getMaxBytes());
}

TEST(ByteBufferTest, ReserveMakesRoomWithinTheCeilingAndKeepsTheContent) {
  ByteBuffer buffer("abc", 3);
  buffer.setMaxBytes(1000);
  EXPECT_TRUE(buffer.reserve(1000));
  EXPECT_GE(buffer.getCapacity(), 1000u);
  EXPECT_EQ(BytesOf(buffer), "abc");
  // Taken after the reservation, because reserving may itself move the bytes; from here to the
  // full 1000 the address must hold.
  const uint8_t *room = buffer.getLpbyte();
  EXPECT_TRUE(buffer.setSize(1000));
  EXPECT_EQ(buffer.getLpbyte(), room) << "growth within the room moves nothing";
  EXPECT_FALSE(buffer.reserve(1001));
  EXPECT_TRUE(buffer.reserve(10)) << "never shrinks";
  EXPECT_EQ(buffer.getDword(), 1000u);
}

TEST(ByteBufferTest, SizedConstructionIsZeroed) {
  const ByteBuffer buffer(16u);
  EXPECT_EQ(buffer.getDword(), 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(buffer.getAt(i), 0);
}

TEST(ByteBufferTest, ReadsUtf16LittleEndianUpToTheFirstZeroUnit) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  // Lengths are given explicitly wherever the bytes contain zeros, since a plain literal would end
  // at the first one. The low byte comes first, so AC 20 is read as U+20AC.
  const Case cases[] = {
      {std::string("a\0b\0", 4), u"ab"},
      {std::string("a\0b\0\0\0c\0\0\0\0\0", 12), u"ab"},  // multi-string: first string
      {std::string("\xac\x20", 2), u"\u20ac"},
      {std::string("a\0b", 3), u"a"},  // odd last byte ignored
      {std::string("\0\0a\0", 4), u""},
      {std::string(), u""},
  };
  for (const auto &c : cases) {
    const ByteBuffer buffer(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(buffer.getAsStringValue().Str(), c.text);
  }
}

TEST(ByteBufferTest, ReadsAnsiTextUpToTheFirstZeroByte) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  // The bytes C3 A9 are valid UTF-8 and give one character. A lone E9 is not, so it is taken as
  // Latin-1, and both spellings end in the same U+00E9.
  const Case cases[] = {
      {"MDL:Laser 100;", u"MDL:Laser 100;"}, {std::string("<Job \0trailing", 14), u"<Job "},
      {"caf\xc3\xa9", u"caf\u00e9"},         {"caf\xe9", u"caf\u00e9"},  // Latin-1 fallback
      {std::string("\0abc", 4), u""},        {std::string(), u""},
  };
  for (const auto &c : cases) {
    const ByteBuffer buffer(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(buffer.getAsStringValueFromAnsiBuffer().Str(), c.text);
  }
  // The 2040 zero bytes after the text must not become part of the string.
  ByteBuffer device(2048u);  // a zero-filled reply buffer with a short text
  std::memcpy(device.getLpbyte(), "CMD:PCL;", 8);
  EXPECT_EQ(device.getAsStringValueFromAnsiBuffer().Str(), u"CMD:PCL;");
}

TEST(ByteBufferTest, LongValueIsTheFirstFourBytesLittleEndian) {
  struct Case {
    std::string bytes;
    int32_t value;
  };
  // The first byte is the lowest, so 78 56 34 12 reads as 0x12345678 and the fifth byte is
  // ignored. Four FF bytes give -1 because the value is signed, and fewer than four bytes give 0
  // instead of a partial number.
  const Case cases[] = {
      {std::string("\x01\x00\x00\x00", 4), 1},
      {std::string("\x78\x56\x34\x12\xff", 5), 0x12345678},
      {std::string("\xff\xff\xff\xff", 4), -1},
      {std::string("\x01\x02\x03", 3), 0},
      {std::string(), 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ByteBuffer(c.bytes.data(), c.bytes.size()).getAsLongValue(), c.value);
  }
}

}  // namespace
