// Which requests the web front answers, and which pages may open a call.
#include "web/web_access.h"

#include <gtest/gtest.h>

namespace {

// Lookups must match a served path exactly, so a near miss finds nothing.
TEST(PageFiles, OnlyThePagesOwnFiles) {
  // ASSERT stops the test here, because the next lines dereference the result and a null would
  // crash the run.
  ASSERT_NE(FindPageFile("/"), nullptr);
  EXPECT_EQ(FindPageFile("/")->file, "index.html");
  EXPECT_EQ(FindPageFile("/index.html")->file, "index.html");
  EXPECT_EQ(FindPageFile("/xterm.js")->type, "text/javascript; charset=utf-8");
  // The near misses cover a step up, a trailing slash, a doubled slash and wrong case. "/scores"
  // is answered in web_front.cc before the page lookup, so it must not be a page file.
  for (const char* path : {"/../index.html", "/xterm.js/", "//xterm.js", "/XTERM.JS",
                           "/node_modules", "/quizzaro.js.map", "/etc/passwd", "", "/scores"}) {
    EXPECT_EQ(FindPageFile(path), nullptr) << path;
  }
}

// With no origins configured, numeric addresses and localhost pass when origin and Host agree on
// name and port: 9999 against 8023 fails. The scheme is not compared. A configured origin passes
// even when a proxy sends another Host.
TEST(HostAndOrigin, OwnPagesOnly) {
  const std::vector<std::string> none;
  const std::vector<std::string> sysop = {"https://bbs.example.org"};
  struct Case {
    const char* origin;
    const char* host;
    const std::vector<std::string>* origins;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8023", "127.0.0.1:8023", &none, true},
      {"http://localhost:8023", "localhost:8023", &none, true},
      {"http://LOCALHOST:8023/", "localhost:8023", &none, true},
      {"http://[::1]:8023", "[::1]:8023", &none, true},
      {"http://192.168.1.9:8023", "192.168.1.9:8023", &none, true},
      {"https://127.0.0.1:8023", "127.0.0.1:8023", &none, true},
      // Another site's page, and a name made to point here.
      {"http://evil.example", "127.0.0.1:8023", &none, false},
      {"http://evil.example:8023", "evil.example:8023", &none, false},
      {"null", "127.0.0.1:8023", &none, false},
      {"", "127.0.0.1:8023", &none, false},
      {"http://127.0.0.1:9999", "127.0.0.1:8023", &none, false},
      {"http://127.0.0.1:8023", "127.0.0.1:8023:1", &none, false},
      // The sysop's own name, behind a proxy or not.
      {"https://bbs.example.org", "127.0.0.1:8023", &sysop, true},
      {"https://bbs.example.org", "bbs.example.org", &sysop, true},
      {"http://bbs.example.org", "bbs.example.org", &sysop, true},
      {"https://bbs.example.org.evil.example", "bbs.example.org.evil.example", &sysop, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OriginAllowed(c.origin, c.host, *c.origins), c.allowed)
        << c.origin << " on " << c.host;
  }
  // A Host without a port is accepted. Configured names are bare host names, matched without
  // regard to case or port.
  EXPECT_TRUE(HostAllowed("127.0.0.1", none));
  EXPECT_FALSE(HostAllowed("bbs.example.org:8023", none));
  EXPECT_TRUE(HostAllowed("BBS.example.org:8023", {"bbs.example.org"}));
  EXPECT_FALSE(HostAllowed("[::1", none));
  EXPECT_FALSE(HostAllowed("localhost:80x", none));
  // An origin that is not http or https gives an empty host, which WebFront's constructor leaves
  // out.
  EXPECT_EQ(OriginHost("https://bbs.example.org:8443"), "bbs.example.org");
  EXPECT_EQ(OriginHost("ftp://bbs.example.org"), "");
}

}  // namespace
