// MappingData: model-name and sysObjectID matching for the model filter.
#include <v2util/mappingdata.h>

#include <string>

namespace {

bool IsWhiteSpace(char16_t ch) {
  return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || ch == u'\v' || ch == u'\f' || ch == 0xA0;
}

// The name without white space, in lower case.
std::u16string FoldName(const CVString &name) {
  std::u16string out;
  for (char16_t ch : name.Str()) {
    if (!IsWhiteSpace(ch)) out.push_back(ch);
  }
  CVString folded(std::move(out));
  folded.MakeLower();
  return folded.Str();
}

// The OID without surrounding white space and one leading dot; empty when
// it is not dotted numbers ("1.3.6.1", no empty components).
std::u16string CleanOid(const CVString &oid) {
  CVString trimmed = oid;
  trimmed.Trim();
  std::u16string text = trimmed.Str();
  if (!text.empty() && text.front() == u'.') text.erase(0, 1);
  if (text.empty() || text.back() == u'.') return std::u16string();
  bool bPreviousWasDot = true;
  for (char16_t ch : text) {
    if (ch == u'.') {
      if (bPreviousWasDot) return std::u16string();
      bPreviousWasDot = true;
    } else if (ch >= u'0' && ch <= u'9') {
      bPreviousWasDot = false;
    } else {
      return std::u16string();
    }
  }
  return text;
}

bool NamesMatch(const std::u16string &a, const std::u16string &b) {
  if (a.empty() || b.empty()) return false;
  return a.find(b) != std::u16string::npos || b.find(a) != std::u16string::npos;
}

}  // namespace

MappingData::MappingData(const CVString &mapping, const CVString &alias) : m_strAlias(alias) {
  const int comma = mapping.ReverseFind(u',');
  if (comma < 0) {
    m_strModelName = mapping;
    return;
  }
  const CVString tail = mapping.Mid(comma + 1);
  if (!tail.IsBlank() && CleanOid(tail).empty()) {
    // What follows the last comma is no OID: the comma belongs to the name.
    m_strModelName = mapping;
    return;
  }
  m_strModelName = mapping.Left(comma);
  m_strSysObjectId = tail;
  m_strSysObjectId.Trim();
}

bool MappingData::MatchesModel(const CVString &model) const {
  const std::u16string found = FoldName(model);
  return NamesMatch(found, FoldName(m_strModelName)) || NamesMatch(found, FoldName(m_strAlias));
}

bool MappingData::MatchesSysObjectId(const CVString &sysObjectId) const {
  const std::u16string mine = CleanOid(m_strSysObjectId);
  const std::u16string found = CleanOid(sysObjectId);
  if (mine.empty() || found.empty()) return false;
  if (found == mine) return true;
  return found.size() > mine.size() && found.compare(0, mine.size(), mine) == 0 && found[mine.size()] == u'.';
}
