/*
 * Pins down in tables how a page address is taken apart and how it becomes the path of a cache
 * file. Each loop puts its row into a trace, so a failure names the input it came from. One
 * function reads a named part of an address, one builds a file name from the whole address, and
 * one puts a suffix into such a name. The last check joins the latter two.
 */
#include "convert/url_utilities.h"

#include <gtest/gtest.h>

#include <string>

namespace orvessa::convert {
namespace {

struct PartCase {
  const char* url;
  const char* part;
  const char* expected;
};

// An address without a usable host, or an unknown part name, gives an empty string. The host loses
// user and port and is unescaped, so h%41st becomes hAst; a port of 65536 voids it. trimFile cuts
// at the last slash of either kind, even one in the query, but leaves the scheme's own slashes
// alone.
TEST(UrlPartTest, GivesTheNamedPart) {
  const PartCase cases[] = {
      {"http://Hx:81/a?b", "server", "Hx"},
      {"http://host:8080/a/b", "server", "host"},
      {"https://user:pw@www.example.com/x", "server", "www.example.com"},
      {"http://h%41st/a", "server", "hAst"},
      {"about:blank", "server", ""},
      {"", "server", ""},
      {"name", "server", ""},
      {"file:///C:/dir/f.wrl", "server", ""},
      {"http:/h/a", "server", "h"},
      {"http:////h/a", "server", ""},
      {"http://h:65536/", "server", ""},
      {"http://h:8a/", "server", ""},
      {"http://h:/", "server", "h"},
      {"http://a@b@c/", "server", ""},
      {"http://h x/", "server", ""},
      {"http://h%0ax/", "server", ""},
      {"http://h%zz/", "server", "h%zz"},
      {"http://%5B::1%5D/", "server", ""},
      {"http://0x7f.1/", "server", "127.0.0.1"},
      {"http://127./", "server", "127."},
      {"http://[0:0::1]:80/", "server", "[::1]"},
      {"http://[fe80::1A%25eth0]/", "server", "[fe80::1A]"},
      {"http://[::1%]/", "server", ""},
      {"http://[:1]/", "server", ""},
      {"http://bücher.ch/", "server", "bücher.ch"},
      {"http://h/a/b.html", "trimFile", "http://h/a"},
      {"http://h/", "trimFile", "http://h"},
      {"http://h", "trimFile", "http://h"},
      {"C:\\dir\\f.wrl", "trimFile", "C:\\dir"},
      {"http://h/p?x=a/b", "trimFile", "http://h/p?x=a"},
      {"http://h/a\\b", "trimFile", "http://h/a"},
      {"name", "trimFile", "name"},
      {"", "trimFile", ""},
      {"/top", "trimFile", ""},
      {"http://h/a/b.html", "scheme", ""},
      {"http://h/a/b.html", "", ""},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " of " + c.url);
    EXPECT_EQ(UrlPart(c.url, c.part), c.expected);
  }
}

struct CacheCase {
  std::string url;
  const char* extension;
  const char* folder;
  std::string expected;
};

TEST(CacheFileNameTest, BuildsTheCachePath) {
  // Longer than the 124 characters a name keeps; folder and extension do not count towards them.
  const std::string longTail(300, 'a');
  const CacheCase cases[] = {
      {"http://h/a/b.html?x=1", "wrl", "C:\\c\\", "C:\\c\\h.a.b.html.x.1.wrl"},
      {"http://h/a/b.html?x=1", "jpg", "/cache/", "/cache/h.a.b.html.x.1.jpg"},
      {"ftp://h/", "wrl", "/c/", "/c/h.wrl"},
      {"http://h/a", "wrl", "C:\\c", "C:\\c/h.a.wrl"},
      {"http://h/a", "wrl", "/c", "/c/h.a.wrl"},
      {"http://h/a", "wrl", "", "h.a.wrl"},
      {"", "wrl", "/c/", "/c/.wrl"},
      {"about:blank", "wrl", "/c/", "/c/about.blank.wrl"},
      {"x://a://b", "wrl", "/c/", "/c/a...b.wrl"},
      {"http://h/caf\xC3\xA9", "wrl", "/c/", "/c/h.caf..wrl"},
      {"http://h/my_page", "wrl", "/c/", "/c/h.my_page.wrl"},
      {"http://" + longTail, "wrl", "/c/", "/c/" + std::string(124, 'a') + ".wrl"},
  };
  for (const CacheCase& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 40) + " in " + c.folder);
    EXPECT_EQ(CacheFileName(c.url, c.extension, c.folder), c.expected);
  }
}

TEST(CacheFileNameTest, LongUrlsThatDifferAfter124CharactersShareOneFile) {
  // The scheme is dropped first, so the 124 letters fill the name and /one and /two fall beyond
  // it.
  const std::string common = "http://" + std::string(124, 'p');
  EXPECT_EQ(CacheFileName(common + "/one", "wrl", "/c/"), CacheFileName(common + "/two", "wrl", "/c/"));
  // Changes the 124th letter, the last one kept, which fixes the limit from the other side.
  EXPECT_NE(CacheFileName(common.substr(0, common.size() - 1) + "q", "wrl", "/c/"),
            CacheFileName(common, "wrl", "/c/"));
}

TEST(WithNameSuffixTest, PutsTheSuffixBeforeTheExtensionOfTheName) {
  const struct {
    const char* path;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"/c/h.page.a.b.wrl", "~2", "/c/h.page.a.b~2.wrl"},
      {"C:\\c\\h.a.jpg", "~3", "C:\\c\\h.a~3.jpg"},
      {"/c.d/name", "~2", "/c.d/name~2"},  // a dot of the folder is no extension
      {"h.a.wrl", "~2", "h.a~2.wrl"},
      {"/c/h.a.wrl", "", "/c/h.a.wrl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WithNameSuffix(c.path, c.suffix), c.expected);
  }
  // No address gives a name with the suffix: '~' is no name character.
  EXPECT_NE(CacheFileName("http://h/page/a~2", "wrl", "/c/"), WithNameSuffix(CacheFileName("http://h/page/a", "wrl", "/c/"), "~2"));
}

}  // namespace
}  // namespace orvessa::convert
