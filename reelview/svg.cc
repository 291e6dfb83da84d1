#include "reelview/svg.h"

#include <cstdlib>

namespace reelview {

std::string fixed(std::int64_t value, int decimals) {
  std::string sign = value < 0 ? "-" : "";
  // The magnitude as unsigned, also for the most negative value.
  const std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  if (decimals <= 0) return sign + std::to_string(magnitude);
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string fraction = std::to_string(magnitude % scale);
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  return sign + std::to_string(magnitude / scale) + "." + fraction;
}

namespace {

// The bytes of the well-formed UTF-8 character at the start of `text` (a
// lead byte of 0x80 and up) if XML allows it (U+FFFE, U+FFFF and the
// surrogates it does not); else 0, and in *broken the bytes that begin it
// as far as they could (at least 1), shown as one U+FFFD.
std::size_t character_at(std::string_view text, std::size_t* broken) {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(0);
  *broken = 1;
  // The length and the range of the second byte, by the lead byte.
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong form
    if (lead == 0xed) high = 0x9f;  // no surrogate
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // no overlong form
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    *broken = i;
    if ((byte(i) & 0xc0u) != 0x80u) return 0;
  }
  // U+FFFE and U+FFFF.
  if (lead == 0xef && byte(1) == 0xbf && byte(2) >= 0xbe) {
    *broken = 3;
    return 0;
  }
  return length;
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t broken = 0;
      const std::size_t n = character_at(text.substr(i), &broken);
      if (n != 0) {
        out += text.substr(i, n);
        i += n;
      } else {
        out += "\xef\xbf\xbd";  // U+FFFD
        i += broken;
      }
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
          out += '?';
        } else {
          out += c;
        }
    }
    ++i;
  }
  return out;
}

void svg_writer::start(std::string_view name, const std::vector<attribute>& attributes) {
  out_ += '<';
  out_ += name;
  for (const auto& a : attributes) {
    out_ += ' ';
    out_ += a.name;
    out_ += "=\"";
    out_ += escape(a.value);
    out_ += '"';
  }
}

void svg_writer::open(std::string_view name, const std::vector<attribute>& attributes) {
  start(name, attributes);
  out_ += ">\n";
  open_.emplace_back(name);
}

void svg_writer::empty(std::string_view name, const std::vector<attribute>& attributes) {
  start(name, attributes);
  out_ += "/>\n";
}

void svg_writer::text(std::string_view name, const std::vector<attribute>& attributes,
                      std::string_view content) {
  start(name, attributes);
  out_ += '>';
  out_ += escape(content);
  out_ += "</";
  out_ += name;
  out_ += ">\n";
}

void svg_writer::close() {
  if (open_.empty()) return;
  out_ += "</";
  out_ += open_.back();
  out_ += ">\n";
  open_.pop_back();
}

}  // namespace reelview
