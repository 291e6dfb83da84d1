// A small writer of SVG (and any XML) text, made for pictures that come out
// as the same bytes on every platform: numbers are integers or fixed-point
// values written by integer arithmetic (no locale, no printf of doubles),
// text and attribute values are escaped (& < > ", control bytes, and bytes
// that are no UTF-8 character).
//
//   <svg xmlns="http://www.w3.org/2000/svg" width="W" height="H" ...>
//     <rect x="0" y="0" width="10" height="5" fill="#123456"/>
//     <text x="3" y="4">a &lt; b</text>
//   </svg>
#ifndef REELVIEW_SVG_H_
#define REELVIEW_SVG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reelview {

// `value` / 10^decimals as decimal text with exactly `decimals` digits after
// the point (none and no point for 0): fixed(-1234, 2) is "-12.34".
std::string fixed(std::int64_t value, int decimals);

// `text` with & < > " ' as entities, bytes below 0x20 other than tab and
// line end (not allowed in XML 1.0) as '?', and bytes that are no UTF-8 or
// no character XML allows (U+FFFE, U+FFFF, surrogates) as U+FFFD, one for
// each broken sequence, as a terminal shows them; other bytes as they are.
std::string escape(std::string_view text);

// Text of an SVG document built element by element; the elements close in
// the reverse order they opened.
class svg_writer {
 public:
  // An attribute: a name and its value, escaped when written.
  struct attribute {
    std::string_view name;
    std::string value;
  };

  // Opens `name` with `attributes`; close() ends it.
  void open(std::string_view name, const std::vector<attribute>& attributes = {});
  // An element without content.
  void empty(std::string_view name, const std::vector<attribute>& attributes);
  // An element holding only `text`.
  void text(std::string_view name, const std::vector<attribute>& attributes,
            std::string_view content);
  // Ends the element opened last.
  void close();
  // Text as it stands (already valid XML), for instance a comment.
  void raw(std::string_view text) { out_ += text; }

  // Everything so far.
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  // Writes "<name a="v" ..." without the end of the tag.
  void start(std::string_view name, const std::vector<attribute>& attributes);

  std::string out_;
  std::vector<std::string> open_;
};

// A whole number as attribute text.
inline std::string num(std::int64_t v) { return std::to_string(v); }

}  // namespace reelview

#endif  // REELVIEW_SVG_H_
