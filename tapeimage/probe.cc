#include "tapeimage/probe.h"

#include <algorithm>
#include <cstring>

#include "tapeimage/old_image.h"

namespace tapeimage {

layout classify(std::span<const unsigned char> head, std::uint64_t size) {
  if (size < old_header_size) return layout::too_short;
  if (!has_new_magic(head)) return layout::old_tape;
  return size < new_header_size ? layout::too_short : layout::new_tape;
}

probe_status input_file::fail(probe_status status, int error) {
  reason_ = error_text(error);
  return status;
}

input_file::~input_file() { close(); }

probe_status input_file::read_head() {
  // All 40 asked for whatever the length: a file whose length the system
  // can't tell (shown as 0) must still fail to read rather than pass for
  // an empty one.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size_, head_.size()));
  head_size_ = 0;
  const probe_status status = read(head_, &head_size_);
  if (status != probe_status::ok) return status;
  // A file cut shorter since its length was taken is not what it claimed.
  if (head_size_ < wanted) {
    reason_ = "only " + std::to_string(head_size_) + " of its first " + std::to_string(wanted) +
              " bytes could be read";
    return probe_status::cant_read;
  }
  return probe_status::ok;
}

probe_result probe(const char* path) {
  probe_result result;
  input_file file;
  result.status = file.open(path);
  if (result.status == probe_status::ok) result.status = file.read_head();
  // Nothing was written, but a failed close still casts doubt on the read.
  const probe_status closed = file.close();
  if (result.status == probe_status::ok) result.status = closed;
  result.reason = file.reason();
  result.size = file.size();
  result.id = file.id();
  std::copy(file.head().begin(), file.head().end(), result.head.begin());
  result.head_size = file.head().size();
  result.kind = file.kind();
  return result;
}

std::string error_text(int error) {
  const char* text = std::strerror(error);
  return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace tapeimage
