/*
 * Checks the gate's pure functions on strings alone, with no socket, clock or library loop. Each
 * request goes to JudgeRequest as all the bytes received so far, and the verdict is read in two
 * parts: the status, and whether a request came back. Status 0 with text means pass, status 0
 * without text means keep reading.
 */
#include "web/http_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Ends after a header line, not a blank one, so a case adds its own lines and then the closing CR
// LF.
const std::string kGet = "GET /scores.json HTTP/1.1\r\nHost: 127.0.0.1:8023\r\n";

TEST(HttpGate, WhatIsRefusedAndWhy) {
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // The NUL cases give their length (21 and 7 bytes), since a string built from a bare literal
  // would stop at the NUL.
  const Case cases[] = {
      {"a plain GET", kGet + "\r\n", 0},
      {"a GET with an empty body", kGet + "Content-Length: 0\r\n\r\n", 0},
      {"a body", kGet + "Content-Length: 44\r\n\r\n", 400},
      {"two lengths", kGet + "Content-Length: 0\r\nContent-Length: 44\r\n\r\n", 400},
      {"length and chunks", kGet + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"chunks", kGet + "Transfer-Encoding: chunked\r\n\r\n", 400},
      {"a blank before the colon", kGet + "Transfer-Encoding : chunked\r\n\r\n", 400},
      {"a folded line", kGet + "X-A: 1\r\n  continued\r\n\r\n", 400},
      {"a NUL in the path", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 21), 400},
      {"a NUL before the end", std::string("GET /a\0", 7), 400},
      {"bytes after the header", kGet + "\r\nGET /scores.json HTTP/1.1\r\n\r\n", 400},
      {"not HTTP/1", "GET / HTTP/2.0\r\n\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"a large header", kGet + "X-Big: " + std::string(8192, 'a') + "\r\n\r\n", 431},
      {"many headers",
       kGet +
           [] {
             std::string h;
             // At 8 bytes or more a line this passes 2048 bytes, so the size check answers 431
             // before lines are counted.
             for (int i = 0; i < 2000; ++i) h += "X-" + std::to_string(i) + ": 1\r\n";
             return h;
           }() +
           "\r\n",
       431},
      {"a long path", "GET /" + std::string(100 * 1024, 'p') + " HTTP/1.1\r\n\r\n", 414},
  };
  for (const Case& c : cases) {
    GateVerdict v = JudgeRequest(c.request);
    EXPECT_EQ(v.status, c.status) << c.name << ": " << v.why;
    // Without this, a request still being waited for would look like a passed one.
    EXPECT_EQ(v.request.empty(), c.status != 0) << c.name;
  }
}

TEST(HttpGate, WaitsForTheWholeHeader) {
  for (std::size_t n : {std::size_t{0}, std::size_t{5}, kGet.size()}) {
    GateVerdict v = JudgeRequest(kGet.substr(0, n));
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(v.request.empty());
  }
}

// One request a connection: the library is told to close after it, unless
// the request becomes a call; the length header of an empty body is not
// passed on.
TEST(HttpGate, TheRequestTheLibraryGets) {
  EXPECT_EQ(JudgeRequest(kGet + "Connection: keep-alive\r\nContent-Length: 0\r\n\r\n").request,
            kGet + "Connection: close\r\n\r\n");
  std::string upgrade =
      "GET /call HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n";
  // Unchanged, because a Connection value containing "upgrade" is kept and the Upgrade header
  // suppresses the added close.
  EXPECT_EQ(JudgeRequest(upgrade).request, upgrade);
}

TEST(HttpGate, TheCallsSubprotocolExactly) {
  EXPECT_TRUE(OffersSubprotocol("quizzaro", "quizzaro"));
  // The blank after the comma is trimmed before names are compared whole.
  EXPECT_TRUE(OffersSubprotocol("chat, quizzaro", "quizzaro"));
  EXPECT_FALSE(OffersSubprotocol("notquizzaroX", "quizzaro"));
  EXPECT_FALSE(OffersSubprotocol("quizzaro2", "quizzaro"));
  EXPECT_FALSE(OffersSubprotocol("", "quizzaro"));
}

}  // namespace
