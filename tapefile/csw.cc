#include "tapefile/csw.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "tapefile/inflate.h"
#include "tapefile/le.h"

namespace tapefile {

namespace {

// RLE bytes to pulses, across any split of the bytes.
class rle_decoder {
 public:
  rle_decoder(std::uint32_t rate, unsigned* level, timed_sink* out, std::uint64_t* pulses)
      : rate_(rate), level_(level), out_(out), pulses_(pulses) {}
  // Decodes `bytes`; false if the sink stopped. The pulses go on in
  // batches, all of them by the end.
  bool feed(std::span<const unsigned char> bytes) {
    const unsigned char* p = bytes.data();
    const unsigned char* const end = p + bytes.size();
    while (p < end) {
      if (wide_ > 0) {
        long_ |= std::uint32_t{*p++} << (8 * (4 - wide_));
        if (--wide_ == 0 && !pulse(long_)) return false;
        continue;
      }
      // The short pulses up to a zero byte, the batch's end or the bytes'.
      const std::size_t room = batch_.size() - count_;
      const unsigned char* const stop =
          end - p < static_cast<std::ptrdiff_t>(room) ? end : p + room;
      while (p < stop && *p != 0) batch_[count_++] = *p++;
      if (count_ == batch_.size() && !flush()) return false;
      if (p < stop && *p == 0) {
        ++p;
        wide_ = 4;
        long_ = 0;
      }
    }
    return flush();
  }
  // True when the bytes stopped inside a long pulse.
  bool cut() const { return wide_ > 0; }

 private:
  // A pulse of the long form; one of 0 samples only flips the level.
  bool pulse(std::uint32_t samples) {
    if (samples == 0) {
      if (!flush()) return false;
      ++*pulses_;
      *level_ ^= 1u;
      return true;
    }
    if (count_ == batch_.size() && !flush()) return false;
    batch_[count_++] = samples;
    return true;
  }
  // Hands the batch on.
  bool flush() {
    if (count_ == 0) return true;
    const unsigned level = *level_;
    const std::size_t n = count_;
    count_ = 0;
    *pulses_ += n;
    *level_ ^= static_cast<unsigned>(n & 1u);
    return out_->pulses(level, {batch_.data(), n}, rate_);
  }

  std::uint32_t rate_;
  unsigned* level_;
  timed_sink* out_;
  std::uint64_t* pulses_;
  unsigned wide_ = 0;
  std::uint32_t long_ = 0;
  std::array<std::uint32_t, 4096> batch_{};  // pulses not yet handed on
  std::size_t count_ = 0;
};

// RLE bytes inflated into a buffer of their own, decoded as they come.
class rle_plain : public plain_sink {
 public:
  explicit rle_plain(rle_decoder* rle) : rle_(rle), buffer_(1 << 18) {}
  std::span<unsigned char> room() override { return buffer_; }
  bool put(std::size_t count) override { return rle_->feed({buffer_.data(), count}); }

 private:
  rle_decoder* rle_;
  std::vector<unsigned char> buffer_;
};

}  // namespace

bool is_csw(std::span<const unsigned char> head) {
  return head.size() >= csw_signature_size &&
         std::memcmp(head.data(), csw_signature, csw_signature_size) == 0;
}

bool decode_csw_header(std::span<const unsigned char> head, csw_header* header, std::string* why) {
  if (!is_csw(head)) return *why = "not a CSW file", false;
  if (head.size() < 0x19) return *why = "the CSW header is cut off", false;
  header->major = head[0x17];
  header->minor = head[0x18];
  if (header->major == 1) {
    if (head.size() < csw1_header_size) return *why = "the CSW header is cut off", false;
    header->rate = get_le(&head[0x19], 2);
    if (head[0x1b] != 1) {
      return *why = "CSW 1 compression " + std::to_string(head[0x1b]) + " (only 1, RLE)", false;
    }
    header->compression = csw_compression::rle;
    header->starts_high = (head[0x1c] & 1u) != 0;
    header->extension = 0;
    header->pulses = 0;
    header->encoder.clear();
  } else if (header->major == 2) {
    if (head.size() < csw2_header_size) return *why = "the CSW header is cut off", false;
    header->rate = get_le(&head[0x19], 4);
    header->pulses = get_le(&head[0x1d], 4);
    const unsigned c = head[0x21];
    if (c != 1 && c != 2) {
      return *why = "CSW compression " + std::to_string(c) + " (1 RLE or 2 Z-RLE)", false;
    }
    header->compression = static_cast<csw_compression>(c);
    header->starts_high = (head[0x22] & 1u) != 0;
    header->extension = head[0x23];
    const auto* name = reinterpret_cast<const char*>(&head[0x24]);
    header->encoder.assign(name, strnlen(name, 16));
  } else {
    return *why = "CSW version " + std::to_string(header->major) + " (1 or 2)", false;
  }
  if (header->rate == 0) return *why = "a CSW rate of 0 Hz", false;
  return true;
}

std::array<unsigned char, csw2_header_size> encode_csw2_header(const csw_header& header) {
  std::array<unsigned char, csw2_header_size> b{};
  std::memcpy(b.data(), csw_signature, csw_signature_size);
  b[0x17] = 2;
  b[0x18] = 0;
  put_le(&b[0x19], header.rate, 4);
  put_le(&b[0x1d], header.pulses, 4);
  b[0x21] = static_cast<unsigned char>(header.compression);
  b[0x22] = header.starts_high ? 1 : 0;
  b[0x23] = 0;
  std::memcpy(&b[0x24], header.encoder.data(), std::min<std::size_t>(header.encoder.size(), 16));
  return b;
}

outcome read_csw_data(source& in, csw_compression compression, std::optional<std::uint64_t> length,
                      std::uint32_t rate, unsigned* level, timed_sink* out, std::uint64_t* pulses) {
  rle_decoder rle(rate, level, out, pulses);
  bool ended = false;
  if (compression == csw_compression::rle) {
    outcome o = each_chunk(
        in, length,
        [&](std::span<const unsigned char> bytes, std::size_t* used) {
          *used = bytes.size();
          return rle.feed(bytes) ? outcome{} : damaged(sink_stopped);
        },
        &ended);
    if (!o.ok) return o;
    if (rle.cut()) return damaged("the CSW data ends inside a long pulse");
    return {};
  }
  outcome o;
  inflate_pipe pipe(in, length);
  if (!pipe.threaded()) {
    rle_plain plain(&rle);
    o = inflate_into(in, length, &plain);
  } else {
    // The inflate on its thread, the RLE decoding and the writing here.
    for (std::span<const unsigned char> bytes = pipe.next(); !bytes.empty(); bytes = pipe.next()) {
      if (!rle.feed(bytes)) return damaged(sink_stopped);
    }
    o = pipe.result();
  }
  if (!o.ok) return o;
  if (rle.cut()) return damaged("the CSW data ends inside a long pulse");
  return {};
}

outcome read_csw(source& in, timed_sink* out, file_info* info) {
  csw_header h;
  std::string why;
  if (!decode_csw_header(in.peek(csw2_header_size), &h, &why)) {
    return in.failed() ? io_failure() : damaged(why);
  }
  const std::uint64_t skip = h.major == 1 ? csw1_header_size : csw2_header_size + h.extension;
  if (!in.skip(skip)) {
    return in.failed() ? io_failure() : damaged("the CSW header extension is cut off");
  }
  info->format = "CSW";
  info->version = std::to_string(h.major) + "." + std::to_string(h.minor);
  info->compression = h.compression == csw_compression::rle ? "RLE" : "Z-RLE";
  info->encoder = h.encoder;
  info->rate = h.rate;
  info->start_level = h.starts_high ? 1 : 0;
  if (h.major == 2) info->said_pulses = h.pulses;
  unsigned level = info->start_level;
  const outcome o =
      read_csw_data(in, h.compression, std::nullopt, h.rate, &level, out, &info->pulses);
  if (!o.ok) return o;
  if (info->said_pulses && *info->said_pulses != info->pulses) {
    info->warnings.push_back("the header counts " + std::to_string(*info->said_pulses) +
                             " pulses, the data holds " + std::to_string(info->pulses));
  }
  return {};
}

namespace {

// One piece of a Z-RLE stream: its RLE bytes deflated on a thread.
struct deflate_slot {
  z_stream z{};
  std::vector<unsigned char> in = std::vector<unsigned char>(1 << 20);  // swapped with rle_
  std::size_t length = 0;             // RLE bytes of `in` in the piece
  int before = -1;                    // the RLE byte before the piece, if any
  bool last = false;                  // the piece ends the stream
  std::vector<unsigned char> packed;  // the piece deflated
  std::uint32_t adler = 1;            // Adler-32 of the piece's RLE bytes
  bool pending = false;               // deflating, or waiting to be
  bool full = false;                  // holds a piece not yet put
  std::thread worker;

  // Deflates the piece into `packed`.
  void deflate_piece() {
    adler = static_cast<std::uint32_t>(adler32(1, in.data(), static_cast<uInt>(length)));
    deflateReset(&z);
    if (before >= 0) {
      const auto b = static_cast<Bytef>(before);
      deflateSetDictionary(&z, &b, 1);
    }
    packed.resize(deflateBound(&z, static_cast<uLong>(length)) + 16);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(length);
    std::size_t done = 0;
    for (;;) {
      z.next_out = packed.data() + done;
      z.avail_out = static_cast<uInt>(packed.size() - done);
      const int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
      done = packed.size() - z.avail_out;
      // Done when the stream ended, or a flush left room; else more room.
      if (r == Z_STREAM_ERROR || (last ? r == Z_STREAM_END : z.avail_out != 0)) break;
      packed.resize(packed.size() * 2);
    }
    packed.resize(done);
  }
};

}  // namespace

// The deflate's slots and threads: the caller hands piece k to slot k % 2
// and fills the next meanwhile; before it does, it puts the piece that
// slot held, two before.
struct csw_data_writer::zstate {
  std::array<deflate_slot, 2> slots;
  std::size_t next = 0;  // the slot of the next piece handed over
  std::size_t put = 0;   // the slot of the next piece put
  bool threads = true;   // false: the caller deflates
  bool stop = false;     // the threads are to end
  bool started = false;  // the zlib header is put
  std::uint32_t adler = 1;
  int before = -1;  // the last RLE byte handed over
  std::mutex mutex;
  std::condition_variable changed;
};

csw_data_writer::csw_data_writer(sink* out, csw_compression compression)
    : out_(out), compression_(compression) {}

void csw_data_writer::start_deflate() {
  z_ = std::make_unique<zstate>();
  for (deflate_slot& slot : z_->slots) {
    // Raw deflate, run-length matches only: pilot tones and the pulse
    // pairs of bits compress as with any match, at a fraction of the time.
    deflateInit2(&slot.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_RLE);
  }
  try {
    for (deflate_slot& slot : z_->slots) {
      slot.worker = std::thread([this, &slot] {
        zstate& s = *z_;
        std::unique_lock<std::mutex> lock(s.mutex);
        for (;;) {
          s.changed.wait(lock, [&] { return slot.pending || s.stop; });
          if (!slot.pending) return;
          lock.unlock();
          slot.deflate_piece();
          lock.lock();
          slot.pending = false;
          s.changed.notify_all();
        }
      });
    }
  } catch (const std::system_error&) {
    // Not a thread more to be had: the caller deflates, the same bytes.
    z_->threads = false;
  }
}

csw_data_writer::~csw_data_writer() {
  if (!z_) return;
  {
    std::lock_guard<std::mutex> lock(z_->mutex);
    z_->stop = true;
  }
  z_->changed.notify_all();
  for (deflate_slot& slot : z_->slots) {
    if (slot.worker.joinable()) slot.worker.join();
    deflateEnd(&slot.z);
  }
}

bool csw_data_writer::pulse_wide(std::uint32_t samples) {
  if (used_ + 5 > rle_.size() && !drain(false)) return false;
  ++pulses_;
  if (samples > 0 && samples < 256) {
    rle_[used_++] = static_cast<unsigned char>(samples);
  } else {
    rle_[used_] = 0;
    put_le(&rle_[used_ + 1], samples, 4);
    used_ += 5;
  }
  return true;
}

bool csw_data_writer::put_next_piece() {
  deflate_slot& slot = z_->slots[z_->put];
  {
    std::unique_lock<std::mutex> lock(z_->mutex);
    z_->changed.wait(lock, [&] { return !slot.pending; });
  }
  if (!slot.full) return true;
  slot.full = false;
  z_->put = (z_->put + 1) % z_->slots.size();
  z_->adler = static_cast<std::uint32_t>(
      adler32_combine(z_->adler, slot.adler, static_cast<z_off_t>(slot.length)));
  if (!out_->put(slot.packed)) return false;
  if (!slot.last) return true;
  std::array<unsigned char, 4> trailer{};
  for (int i = 0; i < 4; ++i) {
    trailer[static_cast<std::size_t>(i)] = static_cast<unsigned char>(z_->adler >> (24 - 8 * i));
  }
  return out_->put(trailer);
}

bool csw_data_writer::drain(bool last) {
  const std::size_t length = used_;
  used_ = 0;
  if (compression_ == csw_compression::rle) return out_->put({rle_.data(), length});
  if (!z_) start_deflate();
  if (!z_->started) {
    z_->started = true;
    // A 32 KiB window, deflate, the fastest level's flag (zlib's for
    // Z_RLE), no dictionary: 78 01.
    const std::array<unsigned char, 2> header{0x78, 0x01};
    if (!out_->put(header)) return false;
  }
  // The slot's piece before is put first, to keep the pieces in order.
  if (z_->slots[z_->next].full && !put_next_piece()) return false;
  deflate_slot& slot = z_->slots[z_->next];
  z_->next = (z_->next + 1) % z_->slots.size();
  std::swap(slot.in, rle_);
  slot.length = length;
  slot.before = z_->before;
  slot.last = last;
  slot.full = true;
  if (length > 0) z_->before = slot.in[length - 1];
  if (!z_->threads) {
    slot.deflate_piece();
  } else {
    {
      std::lock_guard<std::mutex> lock(z_->mutex);
      slot.pending = true;
    }
    z_->changed.notify_all();
  }
  if (!last) return true;
  for (std::size_t i = 0; i < z_->slots.size(); ++i) {
    if (!put_next_piece()) return false;
  }
  return true;
}

bool csw_data_writer::finish() { return drain(true); }

csw_writer::csw_writer(sink* out, std::uint32_t rate, csw_compression compression)
    : out_(out), data_(out, compression) {
  header_.rate = rate;
  header_.compression = compression;
  header_.encoder = "tapetools";
}

bool csw_writer::run(unsigned level, std::uint64_t samples) {
  if (!started_) {
    started_ = true;
    header_.starts_high = level != 0;
    if (!out_->put(encode_csw2_header(header_))) return false;
  }
  if (samples > 0xffffffffu) {
    why_ = "a pulse of " + std::to_string(samples) + " samples, longer than CSW holds";
    return false;
  }
  return data_.pulse(static_cast<std::uint32_t>(samples));
}

bool csw_writer::runs(unsigned level, std::span<const std::uint32_t> samples) {
  if (samples.empty()) return true;
  // The first may start the file.
  return run(level, samples[0]) && data_.pulses(samples.subspan(1));
}

bool csw_writer::finish() {
  if (!started_ && !out_->put(encode_csw2_header(header_))) return false;
  if (!data_.finish()) return false;
  if (data_.pulses() > 0xffffffffu) {
    why_ = std::to_string(data_.pulses()) + " pulses, more than CSW counts";
    return false;
  }
  header_.pulses = static_cast<std::uint32_t>(data_.pulses());
  const auto h = encode_csw2_header(header_);
  return out_->patch(0x1d, std::span<const unsigned char>(h).subspan(0x1d, 4)) && out_->flush();
}

}  // namespace tapefile
