// CVimorMap: the library's ordered map from a key to an owned-on-request
// value pointer, with its comparators CompareObj and CompareTCHAR.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>

// Strict weak order of two values through operator<.
template <typename T>
struct CompareObj {
  bool operator()(const T &a, const T &b) const { return a < b; }
};

// Order of two NUL-terminated UTF-16 texts, code unit by code unit.
struct CompareTCHAR {
  bool operator()(const char16_t *a, const char16_t *b) const {
    for (;; ++a, ++b) {
      if (*a != *b) return *a < *b;
      if (*a == 0) return false;
    }
  }
};

// An ordered map from K to V *. The map never deletes a value on its own:
// RemoveAll deletes them; the destructor frees only the tree.
template <typename K, typename V, typename C = CompareObj<K>>
class CVimorMap {
 public:
  CVimorMap() = default;
  CVimorMap(const CVimorMap &) = delete;
  CVimorMap &operator=(const CVimorMap &) = delete;
  ~CVimorMap() = default;

  // Adds key -> value when key is absent; an existing key keeps its value.
  // Returns whether it inserted. Throws std::length_error ("map/set<T> too
  // long") past the container's limit.
  bool InsertItem(const K &key, V *value) { return m_Tree.emplace(key, value).second; }

  // The value of key, or null.
  V *GetItem(const K &key) const {
    auto it = m_Tree.find(key);
    return it == m_Tree.end() ? nullptr : it->second;
  }

  // The value at position index in key order, or null past the end.
  V *GetItemAt(size_t index) const {
    if (index >= m_Tree.size()) return nullptr;
    return std::next(m_Tree.begin(), static_cast<std::ptrdiff_t>(index))->second;
  }

  // Removes key without deleting its value; returns the value or null.
  V *RemoveItem(const K &key) {
    auto it = m_Tree.find(key);
    if (it == m_Tree.end()) return nullptr;
    V *value = it->second;
    m_Tree.erase(it);
    return value;
  }

  // Deletes every value, then empties the map.
  void RemoveAll() {
    for (auto &entry : m_Tree) delete entry.second;
    m_Tree.clear();
  }

  size_t GetCount() const { return m_Tree.size(); }

 private:
  std::map<K, V *, C> m_Tree;
};
