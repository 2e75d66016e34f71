// MappingData: one model of a model list, and the tests that tell whether a
// found printer is that model, by its model name or its sysObjectID.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

// A plain value: const methods may run on several threads at once.
class V2UTIL_API MappingData {
 public:
  // mapping: "<model name>,<sysObjectID>" (split at the last comma, so a
  // model name may hold commas; when the text after the last comma is not
  // blank and is not dotted digits, the whole text is the model name and
  // there is no sysObjectID). alias: a further name of the same model, or
  // empty.
  MappingData(const CVString &mapping, const CVString &alias);

  // True when model is this model: the two names are equal, or one contains
  // the other, comparing without regard to letter case (ASCII and Latin-1)
  // and white space. A blank name on either side never matches.
  bool MatchesModel(const CVString &model) const;

  // True when sysObjectId is this model's: the two OIDs are equal, or the
  // found one continues this one at a dot (1.3.6.1.4.1.99.1.5 for
  // 1.3.6.1.4.1.99.1, not 1.3.6.1.4.1.99.10). Surrounding white space and
  // one leading dot are ignored; a blank or malformed OID on either side
  // never matches.
  bool MatchesSysObjectId(const CVString &sysObjectId) const;

  const CVString &GetModelName() const { return m_strModelName; }
  const CVString &GetSysObjectId() const { return m_strSysObjectId; }
  const CVString &GetAlias() const { return m_strAlias; }

 private:
  CVString m_strModelName;
  CVString m_strSysObjectId;
  CVString m_strAlias;
};
