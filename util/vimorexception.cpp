// VimorException and ExceptionHTTP, and the exception-debug report on
// standard error.
#include <v2util/vimorexception.h>

#include <platform/settings.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// -1: not fixed, the setting decides; 0 or 1: fixed by SetExceptionDebugEnabled.
std::atomic<int> g_nDebugOverride{-1};

// The mutex is built on first use, so a report made during static initialization finds it ready.
std::mutex &ReportMutex() {
  static std::mutex mutex;
  return mutex;
}

bool DebugSettingIsOn() {
  return platform::Settings::GetBool(platform::kSettingDebugExceptions, false);
}

// format with its first %s replaced by argument and %% by %; every other %
// sequence is copied unchanged.
std::u16string Substitute(const char16_t *format, const std::u16string &argument) {
  std::u16string out;
  bool bReplaced = false;
  // A null format counts as empty. Looking at p[1] is within bounds because *p is not the
  // terminator.
  for (const char16_t *p = format ? format : u""; *p; ++p) {
    if (*p == u'%' && p[1] == u'%') {
      out.push_back(u'%');
      ++p;
    } else if (*p == u'%' && p[1] == u's' && !bReplaced) {
      // The argument is copied whole and not scanned again, so a '%' inside it stays as it is.
      out += argument;
      bReplaced = true;
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

void WriteReportLine(const std::u16string &line) {
  // The whole line with its newline is built before locking and written in one call, so reports
  // from several threads do not mix.
  const std::string text = v2util::Narrow(line) + "\n";
  const std::lock_guard<std::mutex> lock(ReportMutex());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Starts with a blank so that it can be appended directly, as in " in Load at a.cpp:12". Without a
// file the line number is left out too, and with neither part the result is empty.
std::u16string Site(const char *file, int line, const char16_t *function) {
  std::u16string out;
  if (function && *function) out += u" in " + std::u16string(function);
  if (file && *file) out += u" at " + v2util::Widen(file) + u":" + v2util::Widen(std::to_string(line));
  return out;
}

}  // namespace

// m_strWhat is made by calling GetDescription on the object under construction, so the members
// which that reads must be declared, and thus initialized, before it. A null file is stored as an
// empty string.
VimorException::VimorException(const CVString &category, const CVString &message, const char *file, int line,
                               const CVString &function)
    : m_strCategory(category),
      m_strMessage(message),
      m_strFile(file ? file : ""),
      m_nLine(line),
      m_strFunction(function),
      m_strWhat(GetDescription().GetAsMultiByte(kCodePageUtf8)) {}

VimorException::~VimorException() = default;

// Joins the parts as "category: message in function at file:line" and skips the empty ones,
// including the colon when there is no category.
CVString VimorException::GetDescription() const {
  std::u16string out = m_strCategory.Str();
  if (!m_strMessage.IsEmpty()) out += (out.empty() ? u"" : u": ") + m_strMessage.Str();
  out += Site(m_strFile.c_str(), m_nLine, m_strFunction.GetString());
  return CVString(std::move(out));
}

bool VimorException::AllowForExceptionDebug(const char16_t *category, const char16_t *format,
                                            const VimorException &exception) {
  // Tested before the overload tests it again, so that no description is built while reports are
  // off.
  if (!IsExceptionDebugEnabled()) return false;
  return AllowForExceptionDebug(category, format, exception.GetDescription());
}

bool VimorException::AllowForExceptionDebug(const char16_t *category, const char16_t *format,
                                            const CVString &argument) {
  if (!IsExceptionDebugEnabled()) return false;
  std::u16string line = u"[v2coms] ";
  if (category && *category) line += std::u16string(category) + u": ";
  line += Substitute(format, argument.Str());
  WriteReportLine(line);
  return true;
}

bool VimorException::DisplayExceptionMessage(const std::exception &exception, const char16_t *note,
                                             const char *file, int line, const char16_t *function) {
  if (!IsExceptionDebugEnabled()) return false;
  std::u16string text = u"[v2coms] ";
  if (note && *note) text += std::u16string(note) + u" ";
  text += u"Caught: ";
  // An exception of this family gives its full description with the place it was thrown; others
  // have only what().
  if (const auto *own = dynamic_cast<const VimorException *>(&exception)) {
    text += own->GetDescription().Str();
  } else {
    text += CVString::FromAnsi(exception.what()).Str();
  }
  const std::u16string site = Site(file, line, function);
  // This is the place of the catch, added after the place of the throw that a description may
  // already hold.
  if (!site.empty()) text += u"; caught" + site;
  WriteReportLine(text);
  return true;
}

bool VimorException::IsExceptionDebugEnabled() {
  const int fixed = g_nDebugOverride.load();
  // An override of 0 or 1 wins over the setting; -1 falls through, and the setting is asked on
  // each call.
  if (fixed >= 0) return fixed == 1;
  return DebugSettingIsOn();
}

void VimorException::SetExceptionDebugEnabled(bool enabled) {
  g_nDebugOverride.store(enabled ? 1 : 0);
}

// Hands the decision back to the setting; until then an override holds for the whole process.
void VimorException::ResetExceptionDebugEnabled() {
  g_nDebugOverride.store(-1);
}

ExceptionHTTP::ExceptionHTTP(const CVString &message, const char *file, int line, const CVString &function)
    : VimorException(u"ExceptionHTTP", message, file, line, function) {}

ExceptionHTTP::~ExceptionHTTP() = default;

// Builds and returns the exception without throwing it; that is left to the caller, whose file and
// line are passed in.
ExceptionHTTP GetExceptionHTTP(const CVString &message, const char *file, int line,
                               const CVString &function) {
  return ExceptionHTTP(message, file, line, function);
}
