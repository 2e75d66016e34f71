// The SNMP variable records and lists that every SNMP operation takes and
// fills: SimpleOID, the pointer vector CVimorVector, CSimpleOIDList, the
// caller bundles and the attribute records of the SNMPv1 message builder.
// Callers in other modules allocate these records, so their layouts are
// fixed (see the static_asserts).
#pragma once

#include <v2coms/export.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

// ASN.1 type codes of the SNMP SMI, as used in SimpleOID::type and by the
// message builder.
inline constexpr int32_t kAsnInteger = 0x02;
inline constexpr int32_t kAsnOctetString = 0x04;
inline constexpr int32_t kAsnNull = 0x05;
inline constexpr int32_t kAsnObjectId = 0x06;
inline constexpr int32_t kAsnIpAddress = 0x40;
inline constexpr int32_t kAsnCounter32 = 0x41;
inline constexpr int32_t kAsnGauge32 = 0x42;
inline constexpr int32_t kAsnTimeTicks = 0x43;

inline constexpr size_t kSimpleOidChars = 512;     // SimpleOID::oid, with the NUL
inline constexpr size_t kSimpleValueChars = 256;   // SimpleOID::value, with the NUL
inline constexpr size_t kAttributeOidChars = 512;  // CSNMPAttributes::oid, with the NUL

// One SNMP variable: its OID in dotted text (no leading dot) and its value.
// A plain record: no constructor, copied as raw bytes, arrays contiguous.
// Zero-initialise it (SimpleOID record{};) before use.
//   type      ASN.1 tag of the value; 0 means no value.
//   intValue  value of a numeric type (2, 0x41, 0x42, 0x43).
//   length    numeric types: the value again; text types: characters stored;
//             in set requests the INTEGER width or the byte count.
struct SimpleOID {
  char16_t oid[kSimpleOidChars];
  char16_t value[kSimpleValueChars];
  int32_t type;
  int32_t intValue;
  int32_t length;
};
static_assert(std::is_standard_layout_v<SimpleOID> && std::is_trivially_copyable_v<SimpleOID>);
static_assert(sizeof(SimpleOID) == 1548, "SimpleOID is part of the exported layout");
static_assert(offsetof(SimpleOID, oid) == 0);
static_assert(offsetof(SimpleOID, value) == 1024);
static_assert(offsetof(SimpleOID, type) == 1536);
static_assert(offsetof(SimpleOID, intValue) == 1540);
static_assert(offsetof(SimpleOID, length) == 1544);

// How CVimorVector releases one element: char * texts are arrays (new[]),
// every other pointer a single object (new).
template <typename T>
struct VimorElementRelease {
  void operator()(T element) const { delete element; }
};
template <>
struct VimorElementRelease<char *> {
  void operator()(char *element) const { delete[] element; }
};

// The library's pointer vector: three pointers (first element, one past the
// last element, one past the end of the storage). The elements are heap
// blocks that only RemoveAll releases; the destructor frees the storage and
// leaves the elements alone. When an insertion finds the storage full, the
// new capacity is the old one plus half of it, or the new size if that is
// larger. Allocation failure, or a size whose byte count would overflow,
// throws std::bad_alloc. Not synchronised.
template <typename T>
class CVimorVector {
  static_assert(std::is_pointer_v<T>, "CVimorVector holds pointers");

 public:
  CVimorVector() = default;
  CVimorVector(const CVimorVector &) = delete;
  CVimorVector &operator=(const CVimorVector &) = delete;
  ~CVimorVector() { Deallocate(m_pFirst); }

  size_t GetSize() const { return static_cast<size_t>(m_pLast - m_pFirst); }
  size_t GetCapacity() const { return static_cast<size_t>(m_pEnd - m_pFirst); }

  // Element at index; index must be below GetSize.
  T GetAt(size_t index) const { return m_pFirst[index]; }

  // Appends item.
  void AddItem(T &item) { InsertAt(GetSize(), item); }

  // Inserts item before position index (index <= GetSize).
  void InsertAt(size_t index, T item) {
    const size_t size = GetSize();
    if (m_pLast == m_pEnd) {
      Grow(size, index, item);
      return;
    }
    std::memmove(m_pFirst + index + 1, m_pFirst + index, (size - index) * sizeof(T));
    m_pFirst[index] = item;
    ++m_pLast;
  }

  // Takes the element at index (index < GetSize) out of the vector without
  // releasing it and closes the gap; returns it.
  T RemoveAt(size_t index) {
    T item = m_pFirst[index];
    std::memmove(m_pFirst + index, m_pFirst + index + 1, (GetSize() - index - 1) * sizeof(T));
    --m_pLast;
    return item;
  }

  // Releases every element and sets the size to 0; the storage stays.
  void RemoveAll() {
    for (T *p = m_pFirst; p != m_pLast; ++p) VimorElementRelease<T>()(*p);
    m_pLast = m_pFirst;
  }

 private:
  static constexpr size_t kMaxElements = std::numeric_limits<size_t>::max() / sizeof(T);

  static T *Allocate(size_t count) {
    if (count > kMaxElements) throw std::bad_alloc();
    return static_cast<T *>(::operator new(count * sizeof(T)));
  }
  static void Deallocate(T *storage) {
    if (storage) ::operator delete(storage);
  }

  // Moves the elements to larger storage with item placed at index.
  void Grow(size_t size, size_t index, T item) {
    if (size >= kMaxElements) throw std::bad_alloc();
    const size_t oldCapacity = GetCapacity();
    size_t newCapacity = oldCapacity + oldCapacity / 2;
    if (newCapacity < oldCapacity || newCapacity < size + 1) newCapacity = size + 1;
    T *storage = Allocate(newCapacity);
    if (index > 0) std::memcpy(storage, m_pFirst, index * sizeof(T));
    storage[index] = item;
    if (size > index) std::memcpy(storage + index + 1, m_pFirst + index, (size - index) * sizeof(T));
    Deallocate(m_pFirst);
    m_pFirst = storage;
    m_pLast = storage + size + 1;
    m_pEnd = storage + newCapacity;
  }

  T *m_pFirst = nullptr;
  T *m_pLast = nullptr;
  T *m_pEnd = nullptr;
};
static_assert(sizeof(CVimorVector<SimpleOID *>) == 3 * sizeof(void *));
static_assert(sizeof(CVimorVector<char *>) == 3 * sizeof(void *));

// A contiguous array of records, as callers hand them in. A count of 0 or
// less, or a null array, means no records.
struct MultiSimpleObject {
  SimpleOID *items;
  int32_t count;
};
static_assert(std::is_standard_layout_v<MultiSimpleObject>);
static_assert(offsetof(MultiSimpleObject, items) == 0 && offsetof(MultiSimpleObject, count) == 8);
static_assert(sizeof(MultiSimpleObject) == 16);

// One variable of a caller's multi-value request: the OID to ask for and
// where its result goes (text into textOut of textChars units including
// the NUL, numbers into *intOut; either may be null).
struct OIDValueEntry {
  int32_t textChars;
  const char16_t *oid;
  char16_t *textOut;
  int32_t *intOut;
};
static_assert(std::is_standard_layout_v<OIDValueEntry>);
static_assert(offsetof(OIDValueEntry, textChars) == 0);
static_assert(offsetof(OIDValueEntry, oid) == 8, "pointers start on 8-byte boundaries");
static_assert(offsetof(OIDValueEntry, textOut) == 16);
static_assert(offsetof(OIDValueEntry, intOut) == 24);
static_assert(sizeof(OIDValueEntry) == 32);

struct OIDMultiValuePair {
  OIDValueEntry *entries;
  int32_t count;
};
static_assert(std::is_standard_layout_v<OIDMultiValuePair>);
static_assert(offsetof(OIDMultiValuePair, entries) == 0 && offsetof(OIDMultiValuePair, count) == 8);
static_assert(sizeof(OIDMultiValuePair) == 16);

// An ordered list of SimpleOID pointers. An owning list (ownsItems != 0)
// stores copies of the records it is given and deletes its records when it
// is destroyed; a non-owning list stores the caller's pointers and only
// forgets them. In both kinds RemoveItem and RemoveAll delete the records
// they remove, and records made by AddOID are the list's own (in a
// non-owning list, remove them with RemoveItem/RemoveAll before destroying
// it). Not synchronised: one thread at a time.
class V2COMS_API CSimpleOIDList {
 public:
  explicit CSimpleOIDList(int32_t ownsItems);
  ~CSimpleOIDList();
  CSimpleOIDList(const CSimpleOIDList &) = delete;
  CSimpleOIDList &operator=(const CSimpleOIDList &) = delete;

  size_t GetSize() const;

  // Appends item (a byte copy of it when owning). A null item is ignored.
  // Throws std::bad_alloc when memory runs out.
  void AddItem(SimpleOID *item);

  // Appends every record of records (copies when owning); a count of 0 or
  // less, or a null array, adds nothing. Returns the number added.
  size_t AddItems(const MultiSimpleObject &records);

  // Inserts item (or its copy) before position index and returns index.
  // A null item or an index above GetSize changes nothing and returns all
  // bits set.
  size_t InsertItem(SimpleOID *item, size_t index);

  // Appends a new zeroed record (never a copy) whose oid is text truncated
  // to 511 characters; null text gives an empty oid. Returns the record,
  // owned by the list, or null when memory runs out.
  SimpleOID *AddOID(const char16_t *text);

  // The stored pointer at index, or null when index is not below GetSize.
  SimpleOID *GetItem(size_t index) const;
  SimpleOID *operator[](size_t index) const { return GetItem(index); }

  // Deletes the record at index and closes the gap; returns index, or all
  // bits set (changing nothing) when index is not below GetSize.
  size_t RemoveItem(size_t index);

  // Deletes every record and empties the list.
  void RemoveAll();

  bool OwnsItems() const { return ownsItems != 0; }

 private:
  static SimpleOID *Copy(const SimpleOID *item);

  std::unique_ptr<CVimorVector<SimpleOID *>> m_upItems;
  int32_t ownsItems;
};
static_assert(sizeof(CSimpleOIDList) == 16, "CSimpleOIDList is part of the exported layout");

// Makes the pointer-sized value slot of a type-2 (INTEGER) variable from a
// number, and reads it back (the low 32 bits).
inline void *SNMPIntegerSlot(int32_t value) {
  return reinterpret_cast<void *>(static_cast<intptr_t>(value));
}
inline int32_t SNMPSlotInteger(const void *slot) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot)));
}

// One variable in the form the message builder takes. For type 4 the record
// owns a heap copy of the value bytes (length + 1 bytes, length copied, then
// a NUL); a length of -1 copies a NUL-terminated string. For every other
// type value holds what the caller passed: a NUL-terminated dotted OID text
// for 6, nothing for 5, the integer itself (SNMPIntegerSlot) for 2.
class V2COMS_API CSNMPAttributes {
 public:
  // An empty record: type 0, no value, length 0, empty oid.
  CSNMPAttributes();
  // oid is copied truncated to 511 characters; a null oid leaves the record
  // empty. A type-4 value that is null or whose length is below -1 is not
  // copied (value stays null). Throws std::bad_alloc when memory runs out.
  CSNMPAttributes(const char *oidText, void *valueSlot, uint8_t valueType, int32_t valueLength);
  CSNMPAttributes(const CSNMPAttributes &other);
  CSNMPAttributes &operator=(const CSNMPAttributes &other);
  ~CSNMPAttributes();

  uint8_t type;
  void *value;
  int32_t length;
  char oid[kAttributeOidChars];

 private:
  void CopyValueFrom(void *valueSlot, uint8_t valueType, int32_t valueLength);
  void ReleaseValue();
};
static_assert(std::is_standard_layout_v<CSNMPAttributes>);
static_assert(offsetof(CSNMPAttributes, type) == 0);
static_assert(offsetof(CSNMPAttributes, value) == 8);
static_assert(offsetof(CSNMPAttributes, length) == 16);
static_assert(offsetof(CSNMPAttributes, oid) == 20);
static_assert(sizeof(CSNMPAttributes) == 536);

// The variable list of one set request: four parallel arrays of count + 1
// slots, all zeroed, so oids[count] is null (the builder stops at the first
// null OID pointer). A length of -1 marks an OCTET STRING given as a
// NUL-terminated string. The array owns the four arrays, not the OID texts
// or values they point to. Throws std::bad_alloc when memory runs out.
class V2COMS_API CSNMPAttributesArray {
 public:
  explicit CSNMPAttributesArray(int32_t variableCount);  // a negative count is 0
  ~CSNMPAttributesArray();
  CSNMPAttributesArray(const CSNMPAttributesArray &) = delete;
  CSNMPAttributesArray &operator=(const CSNMPAttributesArray &) = delete;

  uint8_t *types;
  void **values;
  int32_t *lengths;
  char **oids;
  int32_t count;
};
static_assert(std::is_standard_layout_v<CSNMPAttributesArray>);
static_assert(offsetof(CSNMPAttributesArray, types) == 0);
static_assert(offsetof(CSNMPAttributesArray, values) == 8);
static_assert(offsetof(CSNMPAttributesArray, lengths) == 16);
static_assert(offsetof(CSNMPAttributesArray, oids) == 24);
static_assert(offsetof(CSNMPAttributesArray, count) == 32);
static_assert(sizeof(CSNMPAttributesArray) == 40);
