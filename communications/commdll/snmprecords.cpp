// The SNMP variable list CSimpleOIDList and the builder's attribute records
// CSNMPAttributes and CSNMPAttributesArray.
#include <v2coms/snmprecords.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kNotFound = static_cast<size_t>(-1);

// Copies a NUL-terminated text into a fixed field of capacity units,
// reading at most capacity - 1 units of it; always writes the NUL.
template <typename Char>
void CopyTruncated(Char *field, size_t capacity, const Char *text) {
  size_t n = 0;
  if (text) {
    while (n + 1 < capacity && text[n] != 0) ++n;
    std::copy_n(text, n, field);
  }
  field[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// CSimpleOIDList

CSimpleOIDList::CSimpleOIDList(int32_t ownsItems)
    : m_upItems(std::make_unique<CVimorVector<SimpleOID *>>()), ownsItems(ownsItems) {}

CSimpleOIDList::~CSimpleOIDList() {
  if (ownsItems != 0) RemoveAll();
}

size_t CSimpleOIDList::GetSize() const {
  return m_upItems->GetSize();
}

void CSimpleOIDList::AddItem(SimpleOID *item) {
  if (!item) return;
  SimpleOID *stored = ownsItems != 0 ? Copy(item) : item;
  try {
    m_upItems->AddItem(stored);
  } catch (...) {
    if (stored != item) delete stored;
    throw;
  }
}

size_t CSimpleOIDList::AddItems(const MultiSimpleObject &records) {
  if (!records.items || records.count <= 0) return 0;
  for (int32_t i = 0; i < records.count; ++i) AddItem(&records.items[i]);
  return static_cast<size_t>(records.count);
}

size_t CSimpleOIDList::InsertItem(SimpleOID *item, size_t index) {
  // An index past the end would write outside the vector: refused.
  if (!item || index > GetSize()) return kNotFound;
  SimpleOID *stored = ownsItems != 0 ? Copy(item) : item;
  try {
    m_upItems->InsertAt(index, stored);
  } catch (...) {
    if (stored != item) delete stored;
    throw;
  }
  return index;
}

SimpleOID *CSimpleOIDList::AddOID(const char16_t *text) {
  auto record = std::unique_ptr<SimpleOID>(new (std::nothrow) SimpleOID{});
  if (!record) return nullptr;
  CopyTruncated(record->oid, kSimpleOidChars, text);
  SimpleOID *stored = record.get();
  try {
    m_upItems->AddItem(stored);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  return record.release();
}

SimpleOID *CSimpleOIDList::GetItem(size_t index) const {
  return index < GetSize() ? m_upItems->GetAt(index) : nullptr;
}

size_t CSimpleOIDList::RemoveItem(size_t index) {
  if (index >= GetSize()) return kNotFound;
  delete m_upItems->RemoveAt(index);
  return index;
}

void CSimpleOIDList::RemoveAll() {
  m_upItems->RemoveAll();
}

SimpleOID *CSimpleOIDList::Copy(const SimpleOID *item) {
  auto *copy = new SimpleOID;
  std::memcpy(copy, item, sizeof(SimpleOID));
  return copy;
}

// ---------------------------------------------------------------------------
// CSNMPAttributes

CSNMPAttributes::CSNMPAttributes() : type(0), value(nullptr), length(0), oid{} {}

CSNMPAttributes::CSNMPAttributes(const char *oidText, void *valueSlot, uint8_t valueType, int32_t valueLength)
    : CSNMPAttributes() {
  if (!oidText) return;
  CopyTruncated(oid, kAttributeOidChars, oidText);
  CopyValueFrom(valueSlot, valueType, valueLength);
}

CSNMPAttributes::CSNMPAttributes(const CSNMPAttributes &other) : CSNMPAttributes() {
  std::memcpy(oid, other.oid, sizeof(oid));
  CopyValueFrom(other.value, other.type, other.length);
}

CSNMPAttributes &CSNMPAttributes::operator=(const CSNMPAttributes &other) {
  if (this == &other) return *this;
  ReleaseValue();
  std::memcpy(oid, other.oid, sizeof(oid));
  CopyValueFrom(other.value, other.type, other.length);
  return *this;
}

CSNMPAttributes::~CSNMPAttributes() {
  ReleaseValue();
}

// Sets type, length and value; a type-4 value becomes a heap copy owned by
// this record (the value stays null when there is nothing to copy).
void CSNMPAttributes::CopyValueFrom(void *valueSlot, uint8_t valueType, int32_t valueLength) {
  type = valueType;
  length = valueLength;
  value = nullptr;
  if (valueType != kAsnOctetString) {
    value = valueSlot;
    return;
  }
  if (!valueSlot || valueLength < -1) return;
  const auto *source = static_cast<const char *>(valueSlot);
  // -1: a NUL-terminated string; its bytes and the NUL are kept.
  const size_t bytes = valueLength == -1 ? std::strlen(source) : static_cast<size_t>(valueLength);
  auto *copy = new char[bytes + 1];
  std::memcpy(copy, source, bytes);
  copy[bytes] = 0;
  value = copy;
}

void CSNMPAttributes::ReleaseValue() {
  if (type == kAsnOctetString) delete[] static_cast<char *>(value);
  value = nullptr;
}

// ---------------------------------------------------------------------------
// CSNMPAttributesArray

CSNMPAttributesArray::CSNMPAttributesArray(int32_t variableCount)
    : types(nullptr), values(nullptr), lengths(nullptr), oids(nullptr), count(std::max(variableCount, 0)) {
  // Built through holders so that a failed allocation frees the others.
  const size_t slots = static_cast<size_t>(count) + 1;
  auto upTypes = std::make_unique<uint8_t[]>(slots);
  auto upValues = std::make_unique<void *[]>(slots);
  auto upLengths = std::make_unique<int32_t[]>(slots);
  auto upOids = std::make_unique<char *[]>(slots);
  types = upTypes.release();
  values = upValues.release();
  lengths = upLengths.release();
  oids = upOids.release();
}

CSNMPAttributesArray::~CSNMPAttributesArray() {
  delete[] types;
  delete[] values;
  delete[] lengths;
  delete[] oids;
}
