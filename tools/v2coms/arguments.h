// Command-line arguments of one verb: options with or without a value,
// and the positional words left over.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace v2coms_tool {

class Arguments {
 public:
  // words: the arguments after the verb. valueOptions: the options that
  // take a value ("-c", "-v", "--timeout"); flagOptions: those that don't.
  // "-cpublic" and "--timeout=5" forms are accepted for value options;
  // "--" ends the options.
  Arguments(const std::vector<std::string> &words, const std::set<std::string> &valueOptions,
            const std::set<std::string> &flagOptions);

  bool Ok() const { return m_strError.empty(); }
  const std::string &Error() const { return m_strError; }

  bool Has(const std::string &option) const;
  std::optional<std::string> Value(const std::string &option) const;
  std::string ValueOr(const std::string &option, const std::string &fallback) const;
  const std::vector<std::string> &Positional() const { return m_vPositional; }

 private:
  std::map<std::string, std::string> m_mapValues;
  std::set<std::string> m_setFlags;
  std::vector<std::string> m_vPositional;
  std::string m_strError;
};

}  // namespace v2coms_tool
