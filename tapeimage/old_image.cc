#include "tapeimage/old_image.h"

#include "tapeimage/le32.h"

namespace tapeimage {

namespace {

// Read-only for the life of the program: nothing can write into it.
constexpr std::array<unsigned char, blank_block_size> kBlankBlock{};

}  // namespace

std::array<unsigned char, old_header_size> encode_old_header(std::int32_t rate) {
  std::array<unsigned char, old_header_size> header{};
  encode_le32_signed(header.data(), rate);
  return header;
}

bool write_old_header(std::FILE* file, std::int32_t rate) {
  const auto header = encode_old_header(rate);
  return std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
         !std::ferror(file);
}

bool write_blank_stream(std::FILE* file, std::uint32_t count) {
  constexpr std::uint32_t kPiece = blank_block_size;
  std::uint32_t remainder = count;
  while (remainder >= kPiece) {
    if (std::fwrite(kBlankBlock.data(), 1, kPiece, file) != kPiece) return false;
    remainder -= kPiece;
  }
  // The final piece: 0 to 255 bytes. A zero-length write is a no-op.
  // Some streams count a refused piece as written, so ask the stream too.
  return std::fwrite(kBlankBlock.data(), 1, remainder, file) == remainder && !std::ferror(file);
}

const std::array<unsigned char, blank_block_size>& blank_block() { return kBlankBlock; }

}  // namespace tapeimage
