// Deflating the members of one archive write on worker threads, ahead of the writer that emits
// them in order. The members are known up front, in the order the writer takes them. A worker
// first prepares a member (a function of the caller's that finds what to read: an open file and
// its size, or nothing when the member is not the pool's), then deflates it in chunks of
// kChunkSize bytes. Each chunk is deflated on its own with the 32 KiB before it as its dictionary
// and ends on a byte boundary (a sync flush), the last one with the final block, so the chunks laid
// end to end are one standard raw deflate stream and the member reads as any other. The CRC of
// each chunk comes with it; crc32_combine joins them.
//
// A chunk goes through deflate in pieces of kPieceSize bytes. A piece whose bytes are spread over
// all 256 values as evenly as noise (encrypted data files, compressed pictures and archives) is
// written as stored blocks within the same stream, since deflate at any level could not make it
// smaller and would spend most of its time on it; every other piece is deflated at the level.
//
// The writer takes members and their chunks strictly in order (prepared, chunk, release). The
// workers prepare at most kMembersAhead members and deflate at most `window` chunks ahead of the
// writer, so memory stays bounded however many and however large the members are: the window's
// compressed chunks and one read buffer per worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ov::zip::detail {

class DeflatePool {
 public:
  static constexpr uint64_t kChunkSize = 1 << 20;
  static constexpr size_t kMembersAhead = 128;
  static constexpr size_t kPieceSize = 64 << 10;
  // A chunk's deflate bytes fit in this (zlib's most careful bound, and room for the sync flush).
  static const size_t kBufferSize;

  // What preparing a member found: an open file (the pool closes it) and the bytes to deflate
  // (> 0); fd < 0 when the member is not the pool's (the writer reads it its own way).
  struct Prepared {
    int fd = -1;
    uint64_t size = 0;
  };
  using Prepare = std::function<Prepared()>;

  // One chunk as the writer gets it.
  struct Chunk {
    std::unique_ptr<unsigned char[]> buffer;  // kBufferSize bytes, recycled by the pool
    size_t size = 0;       // raw deflate bytes in the buffer
    uint32_t crc = 0;      // of the chunk's uncompressed bytes
    uint64_t length = 0;   // uncompressed bytes
    int error = 0;         // errno of a failed read (EIO for a file shorter than prepared); ECANCELED
    bool done = false;
  };

  // `level` 1-9; `workers` >= 1; `window` chunks at most deflated ahead of the writer. The
  // preparations may run on several workers at once, each for another member.
  DeflatePool(int level, unsigned workers, size_t window, std::vector<Prepare> members);
  // Stops the workers; a preparation or chunk under way is finished first.
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  // The writer is at member `m`: waits until it is prepared and gives its size, or 0 when it is
  // not the pool's. Members before `m` that were not taken whole are given up (their chunks go
  // unread).
  uint64_t prepared(size_t m);
  // The number of chunks of a member of `size` bytes.
  static size_t chunksFor(uint64_t size) { return static_cast<size_t>((size + kChunkSize - 1) / kChunkSize); }
  // Waits until chunk `c` of member `m` (the writer's member) is deflated.
  const Chunk& chunk(size_t m, size_t c);
  // Done with chunk `c` of member `m`: its bytes go, and the window moves on.
  void release(size_t m, size_t c);

  // Workers end the chunks they have not begun with ECANCELED, and prepare nothing more. Waits
  // until no preparation is under way (the caller may then free what they use).
  void cancel();

  // The cores this process may run on (its affinity mask, not the machine's count).
  static unsigned usableCores();

  // Whether `n` bytes look like noise: their order-0 entropy within a hair of what uniformly
  // random bytes of that length show. False for fewer than 4 KiB, for text and for anything
  // whose byte values are skewed, and for noise repeated within the bytes at a period of up to
  // half their length (which deflate would find).
  static bool looksLikeNoise(const unsigned char* data, size_t n);

 private:
  struct File;
  struct Member {
    enum State { Waiting, Preparing, Ready, NotPooled } state = Waiting;
    Prepare prepare;
    std::shared_ptr<File> file;
    uint64_t size = 0;
    std::vector<Chunk> chunks;
    size_t next = 0;      // next chunk a worker takes
    size_t released = 0;  // chunks the writer is done with
  };

  void work();
  void giveUp(Member& m);
  // Deflates one chunk of `file` into `out` (its length set), reading through `in`.
  void deflateChunk(const File& file, uint64_t offset, bool last, Chunk& out, std::vector<unsigned char>& in,
                    void* stream) const;

  const int m_level;
  const size_t m_window;
  std::mutex m_mutex;
  std::condition_variable m_ready;  // a worker may have something to do (or stop)
  std::condition_variable m_done;   // a member is prepared, a chunk deflated, a preparation over
  std::vector<Member> m_members;
  size_t m_writer = 0;              // the member the writer is at
  size_t m_inFlight = 0;            // chunks taken by workers and not yet released
  size_t m_preparing = 0;
  std::vector<std::unique_ptr<unsigned char[]>> m_spare;  // buffers of released chunks
  bool m_stop = false;
  bool m_cancelled = false;
  std::vector<std::thread> m_workers;
};

}  // namespace ov::zip::detail
