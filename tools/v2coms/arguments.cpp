// Parsing of a verb's options and positional words.
#include "arguments.h"

namespace v2coms_tool {

Arguments::Arguments(const std::vector<std::string> &words, const std::set<std::string> &valueOptions,
                     const std::set<std::string> &flagOptions) {
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &word = words[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9')) {
      m_vPositional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (flagOptions.count(word)) {
      m_setFlags.insert(word);
      continue;
    }
    if (valueOptions.count(word)) {
      if (i + 1 >= words.size()) {
        m_strError = word + " needs a value";
        return;
      }
      m_mapValues[word] = words[++i];
      continue;
    }
    const size_t eq = word.find('=');
    if (word.rfind("--", 0) == 0 && eq != std::string::npos && valueOptions.count(word.substr(0, eq))) {
      m_mapValues[word.substr(0, eq)] = word.substr(eq + 1);
      continue;
    }
    if (word[1] != '-' && valueOptions.count(word.substr(0, 2))) {
      m_mapValues[word.substr(0, 2)] = word.substr(2);
      continue;
    }
    m_strError = "unknown option " + word;
    return;
  }
}

bool Arguments::Has(const std::string &option) const {
  return m_setFlags.count(option) != 0 || m_mapValues.count(option) != 0;
}

std::optional<std::string> Arguments::Value(const std::string &option) const {
  auto it = m_mapValues.find(option);
  if (it == m_mapValues.end()) return std::nullopt;
  return it->second;
}

std::string Arguments::ValueOr(const std::string &option, const std::string &fallback) const {
  auto value = Value(option);
  return value ? *value : fallback;
}

}  // namespace v2coms_tool
