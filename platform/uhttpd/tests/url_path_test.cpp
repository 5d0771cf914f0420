// Request targets to paths and back: the path every handler works with,
// and the Location form of a path that must not leave this host.
#include <gtest/gtest.h>

#include "url_path.h"

namespace {

TEST(UrlPath, TargetsSplitIntoDecodedPathAndQuery) {
  struct Case {
    const char *target;
    bool ok;
    const char *path, *query;
  } cases[] = {
      {"/", true, "/", ""},
      {"/a/b.js?x=1&y=%2F", true, "/a/b.js", "x=1&y=%2F"},
      {"//luci-static", true, "/luci-static", ""},
      {"/a//b///c", true, "/a/b/c", ""},
      {"/sub%20dir/%2e%2e/x", true, "/sub dir/../x", ""},
      {"/100%", true, "/100%", ""},
      {"/%zz", true, "/%zz", ""},
      {"/%2F%2Fhost", true, "/host", ""},
      {"http://other.example:8080/a?q", true, "/a", "q"},
      {"http://other.example", true, "/", ""},
      {"?only", false, "", ""},
      {"a/b", false, "", ""},
      {"", false, "", ""},
      {"/a%00b", false, "", ""},
  };
  for (const Case &c : cases) {
    std::string path, query;
    ASSERT_EQ(uhttpd::split_target(c.target, &path, &query), c.ok) << c.target;
    if (!c.ok) continue;
    EXPECT_EQ(path, c.path) << c.target;
    EXPECT_EQ(query, c.query) << c.target;
  }
}

TEST(UrlPath, EncodedPathsKeepPathCharactersOnly) {
  EXPECT_EQ(uhttpd::encode_path("/luci-static/a_b~c.d/"), "/luci-static/a_b~c.d/");
  EXPECT_EQ(uhttpd::encode_path("/sub dir/\\host/?#%"), "/sub%20dir/%5Chost/%3F%23%25");
  EXPECT_EQ(uhttpd::encode_path("/x\r\nSet-Cookie: a=b/"), "/x%0D%0ASet-Cookie:%20a=b/");
  EXPECT_EQ(uhttpd::encode_path("/\xc3\xa4/"), "/%C3%A4/");
}

}  // namespace
