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

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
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
