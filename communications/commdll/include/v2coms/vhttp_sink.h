// Where VHttp puts a response body: a sink that takes each block as it
// arrives. Three come with the library: a caller's ByteBuffer (bounded by
// the setting http.max_memory_body), a file that is replaced only when the
// download succeeds, and any sink of the caller's own.
#pragma once

#include <v2coms/export.h>
#include <v2util/bytebuffer.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <memory>

// The interface a body goes through. VHttp calls it on the thread that runs
// the request, one request at a time: BeginBody, then blocks (PrepareBlock
// and CommitBlock, or Write), then EndBody. Every method that returns false
// fails the request; VHttp then reports GetErrorCode() (a Windows or
// WinHTTP number; 0 stands for 12004, internal) through its
// GetLastErrorCode. The remembered-protocol operations call Size() when
// they start and Truncate() back to it before they try the other protocol,
// so the first attempt's partial bytes never precede the second's body; a
// sink that cannot be cut back (a stream already written) returns false
// there and the other protocol is not tried.
class V2COMS_API VHttpResponseSink {
 public:
  static constexpr uint64_t kUnknownLength = UINT64_MAX;
  // The largest block VHttp reads at once.
  static constexpr uint32_t kMaxBlockBytes = 1024 * 1024;
  // The block of the ByteBuffer operations: 8192 bytes per read, as the
  // Windows engine reads.
  static constexpr uint32_t kDefaultBlockBytes = 8192;

  virtual ~VHttpResponseSink();

  // The most bytes the sink takes per read (1 to kMaxBlockBytes). Larger
  // blocks take whole network pieces at once, with fewer hand-overs
  // between the transport's thread and the caller's.
  virtual uint32_t BlockBytes() const { return kDefaultBlockBytes; }

  // A body is about to be read: statusCode is the response's status (200,
  // or any other when VHttp ignores HTTP errors), announcedLength its
  // Content-Length or kUnknownLength. The default accepts it.
  virtual bool BeginBody(uint32_t statusCode, uint64_t announcedLength);
  // A sink that holds memory of its own may let the transport write into
  // it: block and size (1 to wanted bytes) name room that stays valid
  // until the next call to the sink, and CommitBlock says how much of it
  // was filled. The default gives no room (block null, true), and VHttp
  // reads into a block of its own and passes it to Write.
  virtual bool PrepareBlock(uint32_t wanted, uint8_t *&block, uint32_t &size);
  virtual bool CommitBlock(uint32_t count);
  // count (> 0) bytes of the body.
  virtual bool Write(const uint8_t *data, uint32_t count) = 0;
  // The body ended: complete (it was read to its end; false fails the
  // request), or not (stop, time-out, broken connection: the return value
  // is not used). Called after the transport has let go of any prepared
  // room. The default does nothing.
  virtual bool EndBody(bool complete);
  // The bytes the sink holds.
  virtual uint64_t Size() const = 0;
  // Cuts the sink back to size (at most Size()).
  virtual bool Truncate(uint64_t size) = 0;
  // Why the last call that returned false failed.
  virtual uint32_t GetErrorCode() const { return m_uErrorCode; }

 protected:
  // Sets the error code and returns false.
  bool Failed(uint32_t errorCode) {
    m_uErrorCode = errorCode;
    return false;
  }

 private:
  uint32_t m_uErrorCode = 0;
};

// Appends bodies to a caller's ByteBuffer, which must not be touched while
// a request runs. The buffer grows as the body's bytes arrive (its room
// at most four times what came); a Content-Length (up to
// kMaxReserveBytes) only stops the last step at the announced end, so a
// false length costs nothing before the bytes come. A body past the
// buffer's ceiling, or past the setting
// http.max_memory_body (default 256 MiB, at least 1 byte), fails with 8
// (ERROR_NOT_ENOUGH_MEMORY), keeping what arrived up to there.
class V2COMS_API VHttpByteBufferSink : public VHttpResponseSink {
 public:
  static constexpr uint32_t kMaxReserveBytes = 64 * 1024 * 1024;
  static constexpr uint64_t kDefaultMaxMemoryBody = 256ull * 1024 * 1024;

  explicit VHttpByteBufferSink(ByteBuffer &buffer);
  VHttpByteBufferSink(const VHttpByteBufferSink &) = delete;
  VHttpByteBufferSink &operator=(const VHttpByteBufferSink &) = delete;

  bool BeginBody(uint32_t statusCode, uint64_t announcedLength) override;
  bool PrepareBlock(uint32_t wanted, uint8_t *&block, uint32_t &size) override;
  bool CommitBlock(uint32_t count) override;
  bool Write(const uint8_t *data, uint32_t count) override;
  bool EndBody(bool complete) override;
  // The buffer's whole content (what it held before included).
  uint64_t Size() const override { return m_uEnd; }
  bool Truncate(uint64_t size) override;

  // The limit of one body held in memory: the setting, read when the sink
  // is made.
  uint64_t MaxBodyBytes() const { return m_uMaxBody; }

 private:
  // Grows the buffer so that room for wanted bytes follows the content,
  // within the limits; false when there is no room at all.
  bool Reserve(uint64_t wanted);
  uint64_t Limit() const;

  ByteBuffer &m_buffer;
  uint64_t m_uMaxBody;
  uint32_t m_uEnd;               // the content; the buffer may hold zeroed room beyond it
  uint32_t m_uBodyStart;         // where the current body began
  uint64_t m_uAnnouncedEnd = 0;  // where the body ends by its Content-Length (and a read's room); 0: unknown
  uint8_t m_overflow = 0;        // room of one byte past the limit: any byte in it fails
  bool m_bInOverflow = false;
};

// Streams a body into a file: a temporary file in the target's own folder,
// renamed over the target by Commit only, so a failed or abandoned
// download leaves an existing target exactly as it was and no temporary
// file behind. A new file gets 0666 less the umask; a replaced one keeps
// its mode. A device or pipe (/dev/null) is written in place. No limit on
// the size. Errors (GetErrorCode): 3 the folder does not exist, 5 it cannot
// be written, 112 the disk is full, 232 the reader of a pipe target went
// away (the write fails; no SIGPIPE ends the process), 267 the target is
// a directory, or another Windows number.
class V2COMS_API VHttpFileSink : public VHttpResponseSink {
 public:
  static constexpr uint32_t kFileBlockBytes = 256 * 1024;

  VHttpFileSink();
  ~VHttpFileSink() override;
  VHttpFileSink(const VHttpFileSink &) = delete;
  VHttpFileSink &operator=(const VHttpFileSink &) = delete;

  // Creates the temporary file beside fileName, before anything is
  // fetched; false with GetErrorCode().
  bool Open(const CVString &fileName);
  // Renames the complete file over the target; false with GetErrorCode()
  // (the temporary file is removed then).
  bool Commit();
  // Removes the temporary file (also done by the destructor).
  void Discard();

  // Blocks of 256 KiB.
  uint32_t BlockBytes() const override { return kFileBlockBytes; }
  bool PrepareBlock(uint32_t wanted, uint8_t *&block, uint32_t &size) override;
  bool CommitBlock(uint32_t count) override;
  bool Write(const uint8_t *data, uint32_t count) override;
  bool EndBody(bool complete) override;
  uint64_t Size() const override;
  bool Truncate(uint64_t size) override;

 private:
  struct File;
  std::unique_ptr<File> m_upFile;
};
