// The page's text is the input's names and facts escaped: markup in a name
// is shown, never obeyed.
#include <gtest/gtest.h>

#include <string>

#include "reelview/page.h"

namespace reelview {
namespace {

TEST(PageHtml, EscapesTheTitleAndEveryFact) {
  map_frame frame;
  const std::string page =
      page_html("<i>a&b</i>.tap", "<svg/>", {{"name", "<b>x</b> & \"y\""}, {"<th>", "caf\xe9"}},
                frame, 0, 1000000, 44100);
  EXPECT_NE(page.find("<title>&lt;i&gt;a&amp;b&lt;/i&gt;.tap - reelview</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><th>name</th><td>&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><th>&lt;th&gt;</th><td>caf\xef\xbf\xbd</td></tr>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
}

}  // namespace
}  // namespace reelview
