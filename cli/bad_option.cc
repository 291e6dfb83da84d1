/*
 * Turns a getopt_long refusal into words by matching the argument's long-option name against
 * `longs`: an exact name wins, otherwise every option that the name prefixes counts as a match.
 */
#include "cli/bad_option.h"

#include <string_view>
#include <vector>

namespace cli {

std::string bad_option(const ::option* longs, const char* arg, int short_option) {
  const std::string_view text = arg != nullptr ? arg : "";
  if (!text.starts_with("--")) {
    // Only a value from 1 to 255 fits in one char; otherwise the argument text is quoted whole.
    if (short_option > 0 && short_option < 256) {
      return std::string("unknown option '-") + static_cast<char>(short_option) + "'";
    }
    return "unknown option '" + std::string(text) + "'";
  }
  // With '=', "--qu=1" gives find 4 and substr(2, 2), which is "qu"; without '=', npos - 2 runs
  // past the end and substr stops there.
  const std::string_view word = text.substr(2, text.find('=') - 2);
  const bool valued = text.find('=') != std::string_view::npos;
  std::vector<const ::option*> matches;
  for (const ::option* o = longs; o->name != nullptr; ++o) {
    const std::string_view name = o->name;
    if (name == word) {
      // An exact name replaces any prefix matches found before it and ends the search.
      matches.assign(1, o);
      break;
    }
    if (name.starts_with(word)) matches.push_back(o);
  }
  if (matches.size() > 1) {
    std::string names;
    for (const ::option* o : matches)
      names += std::string(names.empty() ? "" : ", ") + "--" + o->name;
    return "option '--" + std::string(word) + "' is ambiguous (" + names + ")";
  }
  if (matches.size() == 1 && valued && matches[0]->has_arg == no_argument) {
    return "option '--" + std::string(matches[0]->name) + "' takes no value";
  }
  return "unknown option '" + std::string(text.substr(0, text.find('='))) + "'";
}

std::string missing_value(const ::option* longs, const char* arg, int short_option) {
  const std::string_view text = arg != nullptr ? arg : "";
  // A long option written with '=' already had a value, so the reason lies elsewhere and
  // bad_option finds it.
  if (text.starts_with("--") && text.find('=') != std::string_view::npos) {
    return bad_option(longs, arg, short_option);
  }
  return "option '" + std::string(text) + "' needs a value";
}

}  // namespace cli
