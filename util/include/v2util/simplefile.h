// SimpleFile: a whole file read into or written from a ByteBuffer.
#pragma once

#include <v2util/bytebuffer.h>
#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <cstdint>

// An object is used by one thread at a time; different objects, also on
// the same file, may be used on different threads (the file system then
// decides who wins a concurrent write).
class V2UTIL_API SimpleFile {
 public:
  // Encoding modes: 0 reads and writes the bytes as they are. No other
  // mode is defined; reads and writes in another mode fail with error 87.
  static constexpr int kEncodingBytes = 0;
  // Attribute actions of WriteTheFile: 0 writes into the file as it is (a
  // read-only file fails with error 5); 1 gives it normal attributes
  // first (an existing read-only file of the user becomes writable).
  static constexpr int kAttributeKeep = 0;
  static constexpr int kAttributeNormal = 1;

  // fileName: a path of the system (UTF-16, written to the system as UTF-8).
  SimpleFile(const CVString &fileName, int encodingMode);

  // Reads the whole file into content, replacing what it held. maxBytes
  // bounds the size (0: no bound but the buffer's own ceiling, which always
  // applies). A larger file is not read at all: false with error 223. False
  // also for a missing file (2), a directory or no permission (5). content
  // is empty after a failure.
  bool ReadTheFile(ByteBuffer &content, uint32_t maxBytes);

  // Creates or replaces the file with the buffer's bytes; attributeAction
  // as above. False with the Windows error number in GetLastError.
  bool WriteTheFile(const ByteBuffer &content, int attributeAction);

  // Whether the file exists as a regular file (links followed).
  bool DoesFileExist() const;
  static bool DoesFileExist(const CVString &fileName);

  // The Windows error number of the last failed read or write; 0 after a
  // success.
  uint32_t GetLastError() const { return m_uLastError; }
  const CVString &GetFileName() const { return m_strFileName; }

 private:
  CVString m_strFileName;
  int m_nEncodingMode;
  uint32_t m_uLastError = 0;
};
