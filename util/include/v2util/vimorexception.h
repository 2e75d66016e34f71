// VimorException: the base of the exceptions the utility library and the
// HTTP, cloud and address-book code throw, with the exception-debug report;
// ExceptionHTTP and its factory GetExceptionHTTP.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <exception>
#include <string>

class V2UTIL_API VimorException : public std::exception {
 public:
  // category names the kind ("ExceptionHTTP"); message may be empty; file
  // and line are the throw site (__FILE__, __LINE__; file may be null);
  // function is the throwing function's name ("VHttp::InternalHttpRequest").
  VimorException(const CVString &category, const CVString &message, const char *file, int line,
                 const CVString &function);
  ~VimorException() override;
  VimorException(const VimorException &) = default;
  VimorException &operator=(const VimorException &) = default;

  // The description as UTF-8 (valid as long as the object).
  const char *what() const noexcept override { return m_strWhat.c_str(); }

  const CVString &GetCategory() const { return m_strCategory; }
  const CVString &GetMessageText() const { return m_strMessage; }
  const CVString &GetFunction() const { return m_strFunction; }
  const std::string &GetFile() const { return m_strFile; }
  int GetLine() const { return m_nLine; }
  // "<category>: <message> in <function> at <file>:<line>", leaving out the
  // parts that are empty.
  CVString GetDescription() const;

  // Exception-debug report of a throw: when exception debugging is on,
  // writes one line to standard error: "[v2coms] <category>: " followed by
  // format with its first %s replaced by the exception's description (%%
  // gives %; any other % sequence is copied as it stands, so the format can
  // never read arguments that are not there). Returns whether the line was
  // written. Thread-safe; lines of different threads do not interleave.
  static bool AllowForExceptionDebug(const char16_t *category, const char16_t *format,
                                     const VimorException &exception);
  // The same with any text in place of an exception's description.
  static bool AllowForExceptionDebug(const char16_t *category, const char16_t *format,
                                     const CVString &argument);

  // Report of a caught exception with a note for the reader (what the
  // failure means to the caller): when exception debugging is on, writes
  // the note, the exception's description (what() for exceptions that are
  // not VimorException) and the catching site to standard error. Returns
  // whether it wrote. Thread-safe.
  static bool DisplayExceptionMessage(const std::exception &exception, const char16_t *note, const char *file,
                                      int line, const char16_t *function);

  // Whether exception debugging is on: the value given to
  // SetExceptionDebugEnabled when one was given, else the setting
  // "debug.exceptions" (off when missing).
  static bool IsExceptionDebugEnabled();
  // Fixes the answer of IsExceptionDebugEnabled for the process (tests, a
  // program's command-line switch).
  static void SetExceptionDebugEnabled(bool enabled);
  // Forgets a fixed answer, so the setting decides again.
  static void ResetExceptionDebugEnabled();

 private:
  CVString m_strCategory;
  CVString m_strMessage;
  std::string m_strFile;
  int m_nLine;
  CVString m_strFunction;
  std::string m_strWhat;
};

// A failure inside the HTTP request engine; caught inside the engine.
class V2UTIL_API ExceptionHTTP : public VimorException {
 public:
  ExceptionHTTP(const CVString &message, const char *file, int line, const CVString &function);
  ~ExceptionHTTP() override;
  ExceptionHTTP(const ExceptionHTTP &) = default;
  ExceptionHTTP &operator=(const ExceptionHTTP &) = default;
};

// An ExceptionHTTP for the given message (may be empty), throw site and
// function name, ready to be reported and thrown:
//   ExceptionHTTP e = GetExceptionHTTP(u"", __FILE__, __LINE__, u"VHttp::InternalHttpRequest");
//   VimorException::AllowForExceptionDebug(u"ExceptionHTTP", u"*Throwing* ExceptionHTTP: %s", e);
//   throw e;
V2UTIL_API ExceptionHTTP GetExceptionHTTP(const CVString &message, const char *file, int line,
                                          const CVString &function);
