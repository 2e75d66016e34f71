// SharedPtr: the reference-counted owner of records handed between the
// libraries and their callers (the fax recipients of the address book).
#pragma once

#include <memory>

// A shared owner: the record is deleted with the last SharedPtr to it.
// std::make_shared<T>() makes a value-initialised (for plain records:
// zeroed) record. Copies may be used on different threads; the record
// itself is not synchronised.
template <typename T>
using SharedPtr = std::shared_ptr<T>;
