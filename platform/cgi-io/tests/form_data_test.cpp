// The form encodings of the transfer requests: what a browser sends, and
// bodies that do not follow the framing.
#include "form_data.h"

#include <gtest/gtest.h>

namespace {

using cgi_io::FormPart;

// Covers the repeated name (the first "a" stays), the empty pair between "&&", a name without "=",
// and hex digits in either case.
TEST(Urlencoded, DecodesPairsEscapesAndBlanks) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> fields;
    bool ok;
  };
  const Case cases[] = {
      {"sessionid=abc&path=%2Fdev%2Fmtdblock2&filename=a+b.bin",
       {{"sessionid", "abc"}, {"path", "/dev/mtdblock2"}, {"filename", "a b.bin"}},
       true},
      {"a=1&a=2&&b", {{"a", "1"}, {"b", ""}}, true},
      {"x=%41%4a%4B", {{"x", "AJK"}}, true},
      {"x=%4", {}, false},
      {"x=%zz", {}, false},
      {"", {}, true},
  };
  for (const Case &c : cases) {
    std::map<std::string, std::string> fields;
    EXPECT_EQ(c.ok, cgi_io::parse_urlencoded(c.text, &fields)) << c.text;
    // Fields are compared only on success, since a failed parse may leave earlier pairs in the
    // map.
    if (c.ok) {
      EXPECT_EQ(c.fields, fields) << c.text;
    }
  }
}

// The dashes in "----x1" are part of the boundary itself; parse_multipart puts two more in front.
// The second case needs a case-insensitive type, a skipped charset parameter and quotes removed
// around a value with a blank.
TEST(Multipart, FindsTheBoundary) {
  EXPECT_EQ("----x1", cgi_io::multipart_boundary("multipart/form-data; boundary=----x1"));
  EXPECT_EQ("a b",
            cgi_io::multipart_boundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b\""));
  EXPECT_EQ("", cgi_io::multipart_boundary("application/x-www-form-urlencoded"));
}

TEST(Multipart, SplitsFieldsAndFilesByteForByte) {
  // The explicit length of 12 is needed because the data starts with a NUL. It also holds line
  // ends and "\r\n--notb", which resembles a delimiter but must not split the part.
  std::string binary("\0\r\n--notb\r\n\xff", 12);
  std::string body =
      "--B\r\n"
      "Content-Disposition: form-data; name=\"sessionid\"\r\n\r\n"
      "0123\r\n"
      "--B\r\n"
      "content-disposition: form-data; name=\"filedata\"; filename=\"fw.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      binary + "\r\n--B--\r\n";
  std::vector<FormPart> parts;
  std::string error;
  ASSERT_TRUE(cgi_io::parse_multipart(body, "B", &parts, &error)) << error;
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ("sessionid", parts[0].name);
  EXPECT_FALSE(parts[0].is_file);
  EXPECT_EQ("0123", parts[0].data);
  EXPECT_EQ("filedata", parts[1].name);
  EXPECT_TRUE(parts[1].is_file);
  EXPECT_EQ("fw.bin", parts[1].filename);
  EXPECT_EQ(binary, parts[1].data);
}

// Each body breaks at a different check. The last one begins with "--B" and so passes the opening
// test, but the "x" stands where a line end or "--" has to follow.
TEST(Multipart, RefusesBodiesOutOfFrame) {
  const char *bad[] = {
      "no boundary at all",
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx",            // never closed
      "--B\r\nContent-Disposition: form-data\r\n\r\nx\r\n--B--",               // no name
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\nx\r\n--B--",       // no header end
      "--Bx\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--B--",  // not the boundary
  };
  for (const char *body : bad) {
    // Fresh for each body, so parts or an error from one case cannot carry over to the next.
    std::vector<FormPart> parts;
    std::string error;
    EXPECT_FALSE(cgi_io::parse_multipart(body, "B", &parts, &error)) << body;
  }
}

}  // namespace
