#include "platform/libs/zip/deflate_pool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <zlib.h>

namespace ov::zip::detail {

namespace {
constexpr uint64_t kDictionary = 32768;  // the deflate window
}  // namespace

const size_t DeflatePool::kBufferSize = kChunkSize + kChunkSize / 8 + kChunkSize / 64 + 1024;

struct DeflatePool::File {
  int fd = -1;
  explicit File(int f) : fd(f) {}
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

DeflatePool::DeflatePool(int level, unsigned workers, size_t window, std::vector<Prepare> members)
    : m_level(std::clamp(level, 1, 9)), m_window(std::max<size_t>(window, 1)) {
  m_members.resize(members.size());
  for (size_t i = 0; i < members.size(); ++i) m_members[i].prepare = std::move(members[i]);
  workers = std::max(workers, 1u);
  m_workers.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
}

DeflatePool::~DeflatePool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_ready.notify_all();
  for (std::thread& t : m_workers) t.join();
}

void DeflatePool::giveUp(Member& m) {
  if (m.state == Member::Ready) {
    m_inFlight -= m.next - std::min(m.released, m.next);
    for (Chunk& c : m.chunks)
      if (c.buffer) m_spare.push_back(std::move(c.buffer));
    m.released = m.next = m.chunks.size();
    m.file.reset();
  }
  if (m.state != Member::Preparing) m.state = Member::NotPooled;  // a preparation under way sees it is passed
}

uint64_t DeflatePool::prepared(size_t m) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (; m_writer < m; ++m_writer) giveUp(m_members[m_writer]);
  m_ready.notify_all();  // the members ahead moved on
  Member& mb = m_members.at(m);
  m_done.wait(lock, [&] {
    return mb.state == Member::Ready || mb.state == Member::NotPooled || (m_cancelled && mb.state == Member::Waiting);
  });
  return mb.state == Member::Ready ? mb.size : 0;
}

const DeflatePool::Chunk& DeflatePool::chunk(size_t m, size_t c) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Chunk& ch = m_members.at(m).chunks.at(c);
  m_done.wait(lock, [&] { return ch.done; });
  return ch;
}

void DeflatePool::release(size_t m, size_t c) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Member& mb = m_members.at(m);
    if (c != mb.released || c >= mb.next) return;
    if (mb.chunks[c].buffer) m_spare.push_back(std::move(mb.chunks[c].buffer));
    ++mb.released;
    --m_inFlight;
    if (mb.released == mb.chunks.size()) mb.file.reset();
  }
  m_ready.notify_all();  // the window moved on
}

void DeflatePool::cancel() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cancelled = true;
  m_done.notify_all();
  m_done.wait(lock, [&] { return m_preparing == 0; });
}

bool DeflatePool::looksLikeNoise(const unsigned char* data, size_t n) {
  if (n < 4096) return false;
  // Four tables, so that runs of one value do not wait on the same counter.
  uint32_t count[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++count[0][data[i]];
    ++count[1][data[i + 1]];
    ++count[2][data[i + 2]];
    ++count[3][data[i + 3]];
  }
  for (; i < n; ++i) ++count[0][data[i]];
  double sum = 0;  // of c log2 c
  for (int v = 0; v < 256; ++v) {
    const double c = double(count[0][v]) + count[1][v] + count[2][v] + count[3][v];
    if (c > 0) sum += c * std::log2(c);
  }
  const double bytes = static_cast<double>(n);
  const double entropy = std::log2(bytes) - sum / bytes;
  // Random bytes fall short of 8 bits by 255 / (2 n ln 2) on average, with a spread far below the
  // margin at 64 KiB; the same noise twice over falls short by twice that.
  const double expected = 8.0 - 255.0 / (2.0 * bytes * std::log(2.0));
  return entropy >= expected - 0.0015;
}

unsigned DeflatePool::usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

void DeflatePool::deflateChunk(const File& file, uint64_t offset, bool last, Chunk& out, std::vector<unsigned char>& in,
                               void* stream) const {
  const uint64_t dictionary = std::min(offset, kDictionary);
  const size_t want = static_cast<size_t>(dictionary + out.length);
  if (in.size() < want) in.resize(want);
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(file.fd, in.data() + got, want - got, static_cast<off_t>(offset - dictionary + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno ? errno : EIO;
      return;
    }
    if (n == 0) {
      out.error = EIO;  // the file is shorter than when it was prepared
      return;
    }
    got += static_cast<size_t>(n);
  }
  const unsigned char* data = in.data() + dictionary;
  out.crc = static_cast<uint32_t>(crc32_z(crc32(0, nullptr, 0), data, static_cast<z_size_t>(out.length)));

  auto* z = static_cast<z_stream*>(stream);
  // A reset keeps the level the stream had: the last chunk may have ended on a stored piece.
  if (deflateReset(z) != Z_OK || deflateParams(z, m_level, Z_DEFAULT_STRATEGY) != Z_OK ||
      (dictionary > 0 && deflateSetDictionary(z, in.data(), static_cast<uInt>(dictionary)) != Z_OK)) {
    out.error = ENOMEM;
    return;
  }
  z->next_out = out.buffer.get();
  z->avail_out = static_cast<uInt>(kBufferSize);
  int level = m_level;
  for (size_t at = 0; at < out.length; at += kPieceSize) {
    const size_t n = std::min<size_t>(kPieceSize, static_cast<size_t>(out.length) - at);
    const int wanted = looksLikeNoise(data + at, n) ? 0 : m_level;
    // A change of level ends the block of what went in before, at the level it went in with.
    if (wanted != level && deflateParams(z, wanted, Z_DEFAULT_STRATEGY) != Z_OK) {
      out.error = EIO;
      return;
    }
    level = wanted;
    z->next_in = const_cast<unsigned char*>(data + at);
    z->avail_in = static_cast<uInt>(n);
    if (deflate(z, Z_NO_FLUSH) != Z_OK || z->avail_in != 0) {
      out.error = EIO;
      return;
    }
  }
  const int r = deflate(z, last ? Z_FINISH : Z_SYNC_FLUSH);
  // Within the bound the whole chunk goes in one call; anything else is a fault of ours.
  if (last ? r != Z_STREAM_END : (r != Z_OK || z->avail_in != 0 || z->avail_out == 0)) {
    out.error = EIO;
    return;
  }
  out.size = kBufferSize - z->avail_out;
}

void DeflatePool::work() {
  z_stream z{};
  const bool ready = deflateInit2(&z, m_level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
  std::vector<unsigned char> in;
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    // The earliest work within reach of the writer: a member to prepare, or a chunk to deflate
    // while the window has room.
    size_t member = m_members.size();
    bool prepare = false;
    m_ready.wait(lock, [&] {
      if (m_stop) return true;
      const size_t end = std::min(m_members.size(), m_writer + kMembersAhead);
      for (size_t i = m_writer; i < end; ++i) {
        const Member& mb = m_members[i];
        if (mb.state == Member::Waiting && !m_cancelled) {
          member = i;
          prepare = true;
          return true;
        }
        // The writer's own member goes past a window that later members filled meanwhile.
        if (mb.state == Member::Ready && mb.next < mb.chunks.size() && (m_inFlight < m_window || i == m_writer)) {
          member = i;
          return true;
        }
      }
      return false;
    });
    if (m_stop) break;
    Member& mb = m_members[member];
    if (prepare) {
      mb.state = Member::Preparing;
      ++m_preparing;
      lock.unlock();
      Prepared p;
      try {
        p = mb.prepare();
      } catch (...) {
        p = Prepared{};  // read its own way: the writer's source reports what is wrong
      }
      lock.lock();
      --m_preparing;
      if (p.fd >= 0 && p.size > 0 && member >= m_writer) {
        mb.file = std::make_shared<File>(p.fd);
        mb.size = p.size;
        mb.chunks.resize(chunksFor(p.size));
        for (size_t c = 0; c < mb.chunks.size(); ++c)
          mb.chunks[c].length = std::min(kChunkSize, p.size - c * kChunkSize);
        mb.state = Member::Ready;
      } else {
        if (p.fd >= 0) ::close(p.fd);
        mb.state = Member::NotPooled;
      }
      m_done.notify_all();
      m_ready.notify_all();
      continue;
    }
    const size_t c = mb.next++;
    ++m_inFlight;
    std::shared_ptr<File> file = mb.file;
    Chunk chunk;
    chunk.length = mb.chunks[c].length;
    if (!m_spare.empty()) {
      chunk.buffer = std::move(m_spare.back());
      m_spare.pop_back();
    }
    const bool cancelled = m_cancelled;
    const bool last = c + 1 == mb.chunks.size();
    lock.unlock();
    if (!chunk.buffer) chunk.buffer.reset(new unsigned char[kBufferSize]);
    if (cancelled)
      chunk.error = ECANCELED;
    else if (!ready)
      chunk.error = ENOMEM;
    else
      deflateChunk(*file, c * kChunkSize, last, chunk, in, &z);
    chunk.done = true;
    file.reset();
    lock.lock();
    if (c >= mb.released)
      mb.chunks[c] = std::move(chunk);
    else if (chunk.buffer)
      m_spare.push_back(std::move(chunk.buffer));  // given up meanwhile
    m_done.notify_all();
  }
  lock.unlock();
  if (ready) deflateEnd(&z);
}

}  // namespace ov::zip::detail
