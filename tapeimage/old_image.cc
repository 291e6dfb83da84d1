#include "tapeimage/old_image.h"

#include "tapeimage/le32.h"

namespace tapeimage {

namespace {

// Read-only for the life of the program: nothing can write into it.
constexpr std::array<unsigned char, blank_block_size> kBlankBlock{};

// Hands one piece to the stream. Where the C library offers it, the call
// skips the stream's lock: the blank writer is the stream's only user.
std::size_t write_piece(std::FILE* file, std::size_t size) {
#ifdef TAPE_HAVE_FWRITE_UNLOCKED
  return fwrite_unlocked(kBlankBlock.data(), 1, size, file);
#else
  return std::fwrite(kBlankBlock.data(), 1, size, file);
#endif
}

}  // namespace

std::array<unsigned char, old_header_size> encode_old_header(std::int32_t rate) {
  std::array<unsigned char, old_header_size> header{};
  encode_le32_signed(header.data(), rate);
  return header;
}

std::int32_t decode_old_header(std::span<const unsigned char, old_header_size> bytes) {
  return decode_le32_signed(bytes.data());
}

bool write_old_header(std::FILE* file, std::int32_t rate) {
  const auto header = encode_old_header(rate);
  return std::fwrite(header.data(), 1, header.size(), file) == header.size() && !std::ferror(file);
}

bool write_blank_stream(std::FILE* file, std::uint32_t count) {
  constexpr std::uint32_t kPiece = blank_block_size;
  std::uint32_t remainder = count;
  while (remainder >= kPiece) {
    if (write_piece(file, kPiece) != kPiece) return false;
    remainder -= kPiece;
  }
  // The final piece: 0 to 255 bytes. A zero-length write is a no-op.
  // Some streams count a refused piece as written, so ask the stream too.
  return write_piece(file, remainder) == remainder && !std::ferror(file);
}

const std::array<unsigned char, blank_block_size>& blank_block() { return kBlankBlock; }

}  // namespace tapeimage
