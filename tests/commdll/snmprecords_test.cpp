// The SNMP records: list ownership and positions, vector growth, the
// builder's attribute records. (The exported layouts are checked at compile
// time by the header's static_asserts.)
#include <v2coms/snmprecords.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A heap record whose oid is text; the caller or a list deletes it.
SimpleOID *NewRecord(const char16_t *text) {
  // make_unique zeroes the record. The copy on the next line adds no terminator and stops one unit
  // short of the field's size, so the text always ends in a zero.
  auto record = std::make_unique<SimpleOID>();
  std::u16string(text).copy(record->oid, kSimpleOidChars - 1);
  return record.release();
}

// A null record gives a visible text, so a failed lookup shows up as a mismatch and not as a
// crash.
std::u16string OidOf(const SimpleOID *record) {
  return record ? std::u16string(record->oid) : u"<null>";
}

TEST(CSimpleOIDListTest, InsertAtZeroMakesTheFirstRecord) {
  // An owning list stores copies, which is why records on the stack will do here and why c can be
  // inserted twice.
  CSimpleOIDList list(1);
  SimpleOID a{}, b{}, c{};
  a.oid[0] = u'a';
  b.oid[0] = u'b';
  c.oid[0] = u'c';
  list.AddItem(&a);
  list.AddItem(&b);
  EXPECT_EQ(list.InsertItem(&c, 0), 0u);
  ASSERT_EQ(list.GetSize(), 3u);
  EXPECT_EQ(OidOf(list[0]), u"c");
  EXPECT_EQ(OidOf(list[1]), u"a");
  EXPECT_EQ(OidOf(list.GetItem(2)), u"b");
  // A position equal to the size is still valid for an insert and appends the record.
  EXPECT_EQ(list.InsertItem(&c, 3), 3u);
  EXPECT_EQ(OidOf(list[3]), u"c");
}

TEST(CSimpleOIDListTest, PositionsPastTheEndChangeNothing) {
  CSimpleOIDList list(1);
  list.AddOID(u"1.3.6.1.2.1.1.1.0");
  list.AddOID(u"1.3.6.1.2.1.1.2.0");
  SimpleOID extra{};
  // The failure value of RemoveItem and InsertItem is the largest size_t, which no real position
  // can equal.
  const size_t allBits = static_cast<size_t>(-1);
  EXPECT_EQ(list.RemoveItem(2), allBits);
  // With two records, 2 would still append, so 3 is the first position an insert refuses. A null
  // record is refused even at the valid position 0.
  EXPECT_EQ(list.InsertItem(&extra, 3), allBits);
  EXPECT_EQ(list.InsertItem(nullptr, 0), allBits);
  EXPECT_EQ(list.GetItem(2), nullptr);
  list.AddItem(nullptr);
  ASSERT_EQ(list.GetSize(), 2u);
  EXPECT_EQ(OidOf(list[1]), u"1.3.6.1.2.1.1.2.0");

  EXPECT_EQ(list.RemoveItem(0), 0u);
  ASSERT_EQ(list.GetSize(), 1u);
  EXPECT_EQ(OidOf(list[0]), u"1.3.6.1.2.1.1.2.0");
}

TEST(CSimpleOIDListTest, AddOIDTruncatesTo511Characters) {
  CSimpleOIDList list(1);
  const std::u16string text(600, u'7');
  SimpleOID *record = list.AddOID(text.c_str());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(list[0], record);
  // The field holds 512 units, of which the last is kept for the terminator; of the 600 characters
  // given, 511 remain.
  EXPECT_EQ(OidOf(record), text.substr(0, 511));
  EXPECT_EQ(record->type, 0);
  EXPECT_EQ(record->value[0], 0);
  // A null text still adds a record, one with an empty oid, and does not fail.
  EXPECT_EQ(OidOf(list.AddOID(nullptr)), u"");
}

TEST(CSimpleOIDListTest, OwningListStoresCopies) {
  CSimpleOIDList list(1);
  SimpleOID caller{};
  caller.oid[0] = u'1';
  caller.intValue = 5;
  list.AddItem(&caller);
  // Changed after AddItem: the stored 5 must remain, which shows that the list kept a copy and not
  // the caller's address.
  caller.intValue = 6;
  ASSERT_EQ(list.GetSize(), 1u);
  EXPECT_NE(list[0], &caller);
  EXPECT_EQ(list[0]->intValue, 5);
  EXPECT_EQ(OidOf(list[0]), u"1");
}

TEST(CSimpleOIDListTest, NonOwningListLeavesRecordsToTheCaller) {
  std::unique_ptr<SimpleOID> first(NewRecord(u"1.3.6.1.2.1.1.5.0"));
  {
    CSimpleOIDList list(0);
    list.AddItem(first.get());
    EXPECT_EQ(list[0], first.get());
  }
  // The record outlives the list unchanged.
  EXPECT_EQ(OidOf(first.get()), u"1.3.6.1.2.1.1.5.0");

  // RemoveAll deletes what it removes, owning or not (a leak or a double
  // delete here shows in the sanitizer build).
  CSimpleOIDList list(0);
  // release() gives up ownership here because RemoveAll is going to delete the record; keeping the
  // unique_ptr would delete it twice.
  list.AddItem(first.release());
  list.AddItem(NewRecord(u"1.3"));
  list.RemoveAll();
  EXPECT_EQ(list.GetSize(), 0u);
  list.AddItem(NewRecord(u"1.4"));
  // Nothing else points to this record, so RemoveItem has to delete it, even though the list is
  // non-owning.
  EXPECT_EQ(list.RemoveItem(0), 0u);
}

TEST(CSimpleOIDListTest, MultiSimpleObjectCountBelowOneAddsNothing) {
  SimpleOID records[2] = {};
  records[1].oid[0] = u'2';
  struct Case {
    SimpleOID *items;
    int32_t count;
    size_t added;
  };
  // The count is signed, so zero and negative counts both add nothing, and so does a null array
  // whatever its count says.
  const Case cases[] = {{records, 2, 2}, {records, 0, 0}, {records, -3, 0}, {nullptr, 2, 0}};
  for (const Case &c : cases) {
    CSimpleOIDList list(0);
    EXPECT_EQ(list.AddItems(MultiSimpleObject{c.items, c.count}), c.added) << c.count;
    EXPECT_EQ(list.GetSize(), c.added);
    if (c.added == 2) {
      // The list is non-owning, so it must hold the address of the array's element and not a copy.
      EXPECT_EQ(list[1], &records[1]);
    }
  }
}

TEST(CVimorVectorTest, GrowsByHalfItsCapacity) {
  CVimorVector<SimpleOID *> vector;
  EXPECT_EQ(vector.GetCapacity(), 0u);
  // A full vector grows to its capacity plus half of it, rounded down, but by at least one: 0, 1,
  // 2, 3, 4, 6, 9, 13, 19. From 4 the half is 2, giving 6; from 9 it is 4, giving 13. The
  // fourteenth item finds 13 slots full and takes the capacity to 19.
  const size_t expected[] = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13, 13, 13, 13, 19};
  SimpleOID *none = nullptr;
  for (size_t i = 0; i < std::size(expected); ++i) {
    vector.AddItem(none);
    EXPECT_EQ(vector.GetSize(), i + 1);
    EXPECT_EQ(vector.GetCapacity(), expected[i]) << "after " << i + 1;
  }
  vector.RemoveAll();  // deleting null elements is harmless
  EXPECT_EQ(vector.GetSize(), 0u);
  // RemoveAll drops the items but keeps the storage, so the capacity is unchanged.
  EXPECT_EQ(vector.GetCapacity(), 19u);
}

TEST(CVimorVectorTest, KeepsOrderThroughInsertAndRemove) {
  CVimorVector<char *> vector;
  for (const char *text : {"b", "d"}) {
    char *copy = new char[2]{text[0], 0};
    vector.AddItem(copy);
  }
  // Turns "b", "d" into "a", "b", "d"; the next insert at 2 then falls between "b" and "d".
  vector.InsertAt(0, new char[2]{'a', 0});
  vector.InsertAt(2, new char[2]{'c', 0});
  std::string joined;
  for (size_t i = 0; i < vector.GetSize(); ++i) joined += vector.GetAt(i);
  EXPECT_EQ(joined, "abcd");
  // RemoveAt gives the pointer back without freeing it, so the caller has to delete the text, as
  // an array.
  delete[] vector.RemoveAt(1);
  EXPECT_EQ(std::string(vector.GetAt(1)), "c");
  // Texts are released as arrays (a mismatch shows in the sanitizer build).
  vector.RemoveAll();
}

TEST(CSNMPAttributesTest, OctetStringCopiesAreIndependent) {
  // The zero in the middle shows that the copy goes by the length 3 and does not stop at the first
  // zero.
  char bytes[] = {'A', 0, 'B'};
  auto original = std::make_unique<CSNMPAttributes>("1.3.6.1.2.1.1.6.0", bytes, 4, 3);
  ASSERT_NE(original->value, static_cast<void *>(bytes));
  bytes[0] = 'Z';
  CSNMPAttributes copy(*original);
  // Starts with a value of its own, which the assignment below has to replace.
  CSNMPAttributes assigned("1.3", const_cast<char *>("old"), 4, -1);
  assigned = *original;
  CSNMPAttributes &alias = assigned;
  assigned = alias;  // self-assignment keeps the value
  // The original goes before the checks, so a copy that shared its buffer would now read freed
  // memory.
  original.reset();
  for (const CSNMPAttributes *record : {&copy, &assigned}) {
    ASSERT_NE(record->value, nullptr);
    // Four bytes are compared for a length of 3: the copy adds a terminator after the bytes it was
    // given.
    EXPECT_EQ(std::string(static_cast<const char *>(record->value), 4), std::string("A\0B\0", 4));
    EXPECT_EQ(record->length, 3);
    EXPECT_EQ(record->type, 4);
    EXPECT_STREQ(record->oid, "1.3.6.1.2.1.1.6.0");
  }
  EXPECT_NE(copy.value, assigned.value);
}

// What the value slot holds depends on the BER type: the number itself for an integer (2), the
// caller's own pointer for an object identifier (6), and a private copy for an octet string (4).
// The text behind an object identifier must therefore outlive the record.
TEST(CSNMPAttributesTest, ValueSlotByType) {
  char oidText[] = "1.3.6.1";
  const CSNMPAttributes integer("1.3", SNMPIntegerSlot(-7), 2, 4);
  EXPECT_EQ(SNMPSlotInteger(integer.value), -7);
  const CSNMPAttributes objectId("1.3", oidText, 6, 7);
  EXPECT_EQ(objectId.value, static_cast<void *>(oidText));
  const CSNMPAttributes text("1.3", const_cast<char *>("public"), 4, -1);
  // A length of -1 stands for zero-terminated text: the whole text is copied, and the length field
  // keeps the -1.
  EXPECT_STREQ(static_cast<const char *>(text.value), "public");
  EXPECT_EQ(text.length, -1);
  const CSNMPAttributes noText("1.3", nullptr, 4, 5);
  EXPECT_EQ(noText.value, nullptr);

  // A null oid leaves the whole record empty; the type, value and length passed with it are
  // ignored.
  const CSNMPAttributes empty(nullptr, oidText, 6, 7);
  EXPECT_EQ(empty.type, 0);
  EXPECT_EQ(empty.value, nullptr);
  EXPECT_EQ(empty.length, 0);
  EXPECT_STREQ(empty.oid, "");

  const std::string longOid(600, '1');
  EXPECT_EQ(std::string(CSNMPAttributes(longOid.c_str(), nullptr, 5, 0).oid), longOid.substr(0, 511));
}

TEST(CSNMPAttributesArrayTest, SlotsAreZeroedWithOneToSpare) {
  for (int32_t count : {0, 3, -2}) {
    CSNMPAttributesArray array(count);
    // A negative count is treated as 0, and there is one slot beyond the count: -2 gives a count
    // of 0 with one slot, 3 gives four slots.
    const int32_t slots = std::max(count, 0) + 1;
    EXPECT_EQ(array.count, std::max(count, 0));
    for (int32_t i = 0; i < slots; ++i) {
      EXPECT_EQ(array.types[i], 0);
      EXPECT_EQ(array.values[i], nullptr);
      EXPECT_EQ(array.lengths[i], 0);
      EXPECT_EQ(array.oids[i], nullptr);
    }
  }
}

}  // namespace
