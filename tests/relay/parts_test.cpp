// The relay's smaller parts: its command line, the impairment of tests, the
// site's paths, the log of a match's input, the count of connections and
// of the WebSocket frames read (which the native client counts too).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "kit/net/frame_count.h"
#include "relay/admission.h"
#include "relay/buckets.h"
#include "relay/impair.h"
#include "relay/input_log.h"
#include "relay/options.h"
#include "relay/site.h"

namespace relay::test {
namespace {

std::string parse(std::vector<const char*> args, Options* out) {
  args.insert(args.begin(), "kazanami-relay");
  return parse_options(static_cast<int>(args.size()), args.data(), out);
}

TEST(RelayOptions, ValuesAndMistakes) {
  Options o;
  EXPECT_EQ(parse({}, &o), "");
  EXPECT_EQ(o.server.bind, "127.0.0.1");
  EXPECT_EQ(o.server.port, 8000);
  EXPECT_FALSE(o.server.impair);

  Options p;
  EXPECT_EQ(parse({"--bind",
                   "::1",
                   "--port",
                   "0",
                   "--site",
                   "s",
                   "--data",
                   "d",
                   "--max-rooms",
                   "5",
                   "--max-connections",
                   "9",
                   "--per-address",
                   "2",
                   "--match-minutes",
                   "2",
                   "--code-prefix",
                   "K",
                   "--lead-ms",
                   "750",
                   "--connect-rate",
                   "120",
                   "--wrong-codes",
                   "60",
                   "--impair",
                   "all=5"},
                  &p),
            "");
  EXPECT_EQ(p.server.bind, "::1");
  EXPECT_EQ(p.server.port, 0);
  EXPECT_EQ(p.site, "s");
  EXPECT_EQ(p.data, "d");
  EXPECT_EQ(p.server.limits.max_rooms, 5);
  EXPECT_EQ(p.server.max_connections, 9);
  EXPECT_EQ(p.server.per_address, 2);
  EXPECT_EQ(p.server.limits.max_frames, 2 * 60'000 / 16);
  EXPECT_EQ(p.server.limits.code_prefix, 'K');
  EXPECT_EQ(p.server.limits.lead, Millis(750));
  EXPECT_EQ(p.server.connects_per_minute, 120);
  EXPECT_EQ(p.server.limits.wrong_codes_per_hour, 60);
  ASSERT_TRUE(p.server.impair);
  EXPECT_EQ(p.server.impair->links[1][1].delay_ms, 5);

  const std::pair<std::vector<const char*>, const char*> bad[] = {
      {{"--port", "65536"}, "bad --port '65536'"},
      {{"--port", "80x"}, "bad --port '80x'"},
      {{"--bind", "localhost"}, "bad --bind 'localhost'"},
      {{"--max-rooms", "0"}, "bad --max-rooms '0'"},
      {{"--lead-ms", "99"}, "bad --lead-ms '99'"},
      {{"--wrong-codes", "0"}, "bad --wrong-codes '0'"},
      // Outside the alphabet, in lower case, or more than one character.
      {{"--code-prefix", "0"}, "bad --code-prefix '0'"},
      {{"--code-prefix", "k"}, "bad --code-prefix 'k'"},
      {{"--code-prefix", "KA"}, "bad --code-prefix 'KA'"},
      {{"--code-prefix", ""}, "bad --code-prefix ''"},
      {{"--port", "1", "--port", "2"}, "--port given twice"},
      {{"--port"}, "missing value after --port"},
      {{"--impair", "left=5+-"}, "--impair: bad item 'left=5+-'"},
      {{"--frobnicate", "1"}, "unknown option --frobnicate"},
  };
  for (const auto& [args, error] : bad) {
    Options q;
    EXPECT_EQ(parse(args, &q).rfind(error, 0), 0u) << error;
  }
}

TEST(RelayImpair, TheSpecNamesEachDirection) {
  std::string error;
  const auto imp = parse_impairment("seed=7,all=20+-15,right=75,left.down=3,stall=5%:200,right.up.stall=0%:0", &error);
  ASSERT_TRUE(imp) << error;
  EXPECT_EQ(imp->seed, 7u);
  const Link& lu = imp->links[0][Impairment::kUp];
  const Link& ld = imp->links[0][Impairment::kDown];
  const Link& ru = imp->links[1][Impairment::kUp];
  const Link& rd = imp->links[1][Impairment::kDown];
  EXPECT_EQ(lu.delay_ms, 20);
  EXPECT_EQ(lu.jitter_ms, 15);
  EXPECT_EQ(ld.delay_ms, 3);
  EXPECT_EQ(ld.jitter_ms, 0);
  EXPECT_EQ(ru.delay_ms, 75);
  EXPECT_EQ(rd.delay_ms, 75);
  EXPECT_DOUBLE_EQ(lu.stall_chance, 0.05);
  EXPECT_EQ(rd.stall_ms, 200);
  EXPECT_EQ(ru.stall_ms, 0);
  EXPECT_TRUE(imp->impaired());

  for (const char* bad : {"", "all", "all=", "all=-1", "all=10001", "sideways=5", "left.up=5,", "stall=5:200",
                          "stall=101%:5", "seed=x", "all=5+-x"}) {
    EXPECT_FALSE(parse_impairment(bad, &error)) << bad;
  }
}

// Delays with jitter and stalls, in order: no message overtakes another,
// and the same seed gives the same delays.
TEST(RelayImpair, ADelayLineKeepsOrderAndItsSeed) {
  Link link;
  link.delay_ms = 40;
  link.jitter_ms = 30;
  link.stall_chance = 0.2;
  link.stall_ms = 300;
  DelayLine a(link, 99);
  DelayLine b(link, 99);
  const DelayLine::Time t0{};
  DelayLine::Time before = t0;
  int stalls = 0;
  for (int i = 0; i < 500; ++i) {
    const DelayLine::Time now = t0 + std::chrono::milliseconds(5 * i);
    const DelayLine::Time due = a.due(now);
    ASSERT_EQ(due, b.due(now));
    EXPECT_GE(due, before);
    EXPECT_GE(due, now + std::chrono::milliseconds(10));
    if (due - now >= std::chrono::milliseconds(300)) ++stalls;
    before = due;
  }
  EXPECT_GT(stalls, 50);
}

class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kz-site-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    root_ = base_ + "/site";
    std::filesystem::create_directories(root_ + "/sub");
    write(root_ + "/index.html", "<p>hi</p>");
    write(root_ + "/sub/a b.wasm", "wasm");
    write(root_ + "/.hidden", "no");
    write(base_ + "/secret.txt", "outside");
    std::filesystem::create_symlink(base_ + "/secret.txt", root_ + "/out.txt");
    std::filesystem::create_symlink("index.html", root_ + "/in.html");
    ASSERT_TRUE(site_.open(root_));
  }
  void TearDown() override { std::filesystem::remove_all(base_); }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  std::string base_, root_;
  Site site_;
};

TEST_F(SiteTest, OnlyFilesInsideTheFolder) {
  const std::string index = root_ + "/index.html";
  const struct {
    const char* target;
    int status;
    std::string path;
  } cases[] = {
      {"/", 200, index},
      {"/index.html?v=3#top", 200, index},
      {"//index.html", 200, index},
      {"/sub/a%20b.wasm", 200, root_ + "/sub/a b.wasm"},
      {"/in.html", 200, index},  // a link that stays inside
      {"/missing.js", 404, ""},
      {"/sub", 404, ""},   // a folder without its slash
      {"/sub/", 404, ""},  // no index.html there
      {"/../secret.txt", 404, ""},
      {"/sub/../../secret.txt", 404, ""},
      {"/%2e%2e/secret.txt", 404, ""},
      {"/out.txt", 404, ""},  // a link that leads out
      {"/.hidden", 404, ""},
      {"/index.html%00.png", 400, ""},
      {"/a%5c..%5csecret.txt", 400, ""},
      {"/bad%zz", 400, ""},
      {"/bad%2", 400, ""},
      {"index.html", 400, ""},
      {"", 400, ""},
  };
  for (const auto& c : cases) {
    const Site::File f = site_.find(c.target);
    EXPECT_EQ(f.status, c.status) << c.target;
    EXPECT_EQ(f.path, c.path) << c.target;
  }
  Site none;
  EXPECT_FALSE(none.open(base_ + "/secret.txt"));
  EXPECT_FALSE(none.open(base_ + "/nowhere"));
}

TEST(SiteTypes, ByTheNamesEnding) {
  EXPECT_EQ(content_type("/a/kazanami.wasm"), "application/wasm");
  EXPECT_EQ(content_type("/a/index.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type("/a/page.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type("/a/kazanami.data"), "application/octet-stream");
  EXPECT_EQ(content_type("/a.b/noext"), "application/octet-stream");
}

TEST(InputLog, RunsGiveBackEveryFrame) {
  InputLog log;
  std::vector<std::uint16_t> want;
  want.reserve(70'000);
  for (int i = 0; i < 70'000; ++i) want.push_back(i < 66'000 ? 0 : static_cast<std::uint16_t>(i % 3));
  for (std::uint16_t b : want) log.append(b);
  EXPECT_EQ(log.frames(), 70'000);
  EXPECT_EQ(log.expand(), want);
}

// Connections are let in up to the limit from one address and in all, and
// each that goes gives its place back, to its own address. (Each here is in
// a room: none makes way for another.)
TEST(RelayAdmission, PlacesByAddressAndInAll) {
  const auto admission = std::make_shared<Admission>(5, 2, Admission::Rate{100, 1});
  std::vector<std::unique_ptr<Admission::Ticket>> held;
  const struct {
    const char* address;
    bool admitted;
  } steps[] = {
      {"127.0.0.1", true},  {"127.0.0.1", true}, {"127.0.0.1", false},  // two from one address
      {"127.0.0.2", true},  {"::1", true},       {"127.0.0.3", true},   // five in all
      {"127.0.0.4", false},
  };
  const Buckets::Time now{};
  for (const auto& step : steps) {
    std::unique_ptr<Admission::Ticket> ticket = admission->admit(step.address, now);
    EXPECT_EQ(ticket != nullptr, step.admitted) << step.address << " after " << held.size();
    if (ticket) held.push_back(std::move(ticket));
    if (!held.empty()) held.back()->settle();
  }
  EXPECT_EQ(admission->total(), 5);

  held.erase(held.begin());                         // one of 127.0.0.1's
  EXPECT_TRUE(admission->admit("127.0.0.1", now));  // its place, given back at once by the temporary ticket
  held.push_back(admission->admit("127.0.0.4", now));
  ASSERT_TRUE(held.back());
  held.back()->settle();
  EXPECT_FALSE(admission->admit("127.0.0.5", now));

  held.clear();
  EXPECT_EQ(admission->total(), 0);
  EXPECT_EQ(admission->clients(), 0u);
}

// At the limit in all, a new connection closes the oldest one that is not
// in a room and takes its place: connections that hold nothing (silent
// ones, from a few hundred addresses at once) cannot shut a player out.
// One in a room is never closed, and one from a client at its own limit
// closes nobody.
TEST(RelayAdmission, ANewConnectionClosesTheOldestNotInARoom) {
  const auto admission = std::make_shared<Admission>(4, 2, Admission::Rate{100, 1});
  const Buckets::Time now{};
  std::vector<std::string> closed;
  std::map<std::string, std::unique_ptr<Admission::Ticket>> held;
  const auto admit = [&](const std::string& name, const std::string& client) {
    std::unique_ptr<Admission::Ticket> t = admission->admit(client, now);
    if (!t) return false;
    // Closing a connection ends its holder, and the ticket with it.
    t->on_evict([&closed, &held, name] {
      closed.push_back(name);
      held.erase(name);
    });
    held[name] = std::move(t);
    return true;
  };
  ASSERT_TRUE(admit("a", "127.0.0.1"));
  ASSERT_TRUE(admit("b", "127.0.0.2"));
  ASSERT_TRUE(admit("c", "127.0.0.3"));
  ASSERT_TRUE(admit("d", "127.0.0.4"));
  held["a"]->settle();  // in a room
  EXPECT_TRUE(admit("player", "127.0.0.9"));
  EXPECT_EQ(closed, std::vector<std::string>{"b"}) << "the oldest not in a room";
  EXPECT_EQ(admission->total(), 4);
  held["player"]->settle();
  EXPECT_TRUE(admit("e", "127.0.0.3"));
  EXPECT_TRUE(admit("f", "127.0.0.3"));
  EXPECT_EQ(closed, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_FALSE(admit("g", "127.0.0.3")) << "its own limit: it closes nobody";
  EXPECT_EQ(closed.size(), 3u);
  held["e"]->settle();
  held["f"]->settle();
  EXPECT_FALSE(admit("h", "127.0.0.5")) << "every connection is in a room";
  EXPECT_EQ(admission->total(), 4);
  held.clear();
  EXPECT_EQ(admission->total(), 0);
  EXPECT_EQ(admission->clients(), 0u);
}

// New connections are counted over time by client: a burst, then so many a
// second, whether or not the client still holds them.
TEST(RelayAdmission, NewConnectionsByClientOverTime) {
  const auto admission = std::make_shared<Admission>(100, 100, Admission::Rate{3, 2});
  const Buckets::Time t0{};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(admission->admit("127.0.0.1", t0)) << i;
  EXPECT_FALSE(admission->admit("127.0.0.1", t0));
  EXPECT_TRUE(admission->admit("127.0.0.2", t0)) << "another client has its own count";
  EXPECT_FALSE(admission->admit("127.0.0.1", t0 + std::chrono::milliseconds(400)));
  // Two a second: two more one second after the burst.
  EXPECT_TRUE(admission->admit("127.0.0.1", t0 + std::chrono::milliseconds(1'000)));
  EXPECT_TRUE(admission->admit("127.0.0.1", t0 + std::chrono::milliseconds(1'000)));
  EXPECT_FALSE(admission->admit("127.0.0.1", t0 + std::chrono::milliseconds(1'000)));
}

// A bucket forgotten once full again, and the buckets kept within their
// bound: past it, clients without their own are not counted.
TEST(RelayBuckets, BurstRefillAndABoundOnTheClientsKept) {
  Buckets buckets(2, 1, 3);
  const Buckets::Time t0{};
  const auto at = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };
  EXPECT_TRUE(buckets.take("a", at(0)));
  EXPECT_TRUE(buckets.take("a", at(0)));
  EXPECT_FALSE(buckets.has("a", at(0)));
  EXPECT_FALSE(buckets.take("a", at(999)));
  EXPECT_TRUE(buckets.take("a", at(1'999)));  // the failed take did not cost a token
  EXPECT_TRUE(buckets.take("b", at(2'000)));
  EXPECT_TRUE(buckets.take("b", at(2'000)));
  EXPECT_TRUE(buckets.take("c", at(2'000)));
  EXPECT_EQ(buckets.clients(), 3u);
  // Full: "d" is not counted until the others fill up again.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(buckets.take("d", at(2'000)));
  EXPECT_EQ(buckets.clients(), 3u);
  EXPECT_FALSE(buckets.has("b", at(2'000))) << "the clients kept are still counted";
  // Two seconds on, a, b and c are full again and forgotten, and "d" has a
  // bucket of its own.
  EXPECT_TRUE(buckets.take("d", at(4'100)));
  EXPECT_EQ(buckets.clients(), 1u);
  EXPECT_TRUE(buckets.take("d", at(4'100)));
  EXPECT_FALSE(buckets.take("d", at(4'100)));
}

// The client of an address: IPv4 as it is, IPv6 by its /64; and its
// network, counted beside it: an IPv6 /48, none for IPv4.
TEST(RelayAdmission, AClientIsAnIPv4AddressOrAnIPv6Network) {
  const struct {
    const char* address;
    const char* client;
    const char* network;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7", ""},
      {"::ffff:192.0.2.7", "192.0.2.7", ""},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64", "2001:db8:1::/48"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64", "2001:db8:1::/48"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64", "2001:db8:1::/48"},
      {"2001:db8:2:3::1", "2001:db8:2:3::/64", "2001:db8:2::/48"},
      {"::1", "::/64", "::/48"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client_key(boost::asio::ip::make_address(c.address)), c.client) << c.address;
    EXPECT_EQ(network_key(boost::asio::ip::make_address(c.address)), c.network) << c.address;
  }
}

// The clients of one IPv6 network open new connections together at eight
// clients' rate at most: thousands of /64s in one /48 are not thousands of
// counts. Another network, and IPv4, are not held back by it.
TEST(RelayAdmission, AnIPv6NetworksNewConnectionsAreCountedTogether) {
  const auto admission = std::make_shared<Admission>(1000, 100, Admission::Rate{2, 1});
  const Buckets::Time now{};
  std::vector<std::unique_ptr<Admission::Ticket>> held;
  int admitted = 0;
  for (int n = 0; n < 100; ++n) {
    const std::string client = "2001:db8:1:" + std::to_string(n) + "::/64";
    for (int i = 0; i < 2; ++i) {
      std::unique_ptr<Admission::Ticket> t = admission->admit(client, now, "2001:db8:1::/48");
      admitted += t != nullptr;
      if (t) held.push_back(std::move(t));
    }
  }
  EXPECT_EQ(admitted, 16) << "the network's burst: eight clients' worth";
  EXPECT_TRUE(admission->admit("2001:db8:2::/64", now, "2001:db8:2::/48"));
  EXPECT_TRUE(admission->admit("192.0.2.7", now));
}

// The frames of a byte stream are counted whatever their kind and length
// and however the reads cut them: each frame once, its payload never taken
// for a header, and on a client's side nothing of the handshake's answer.
TEST(FrameCount, EveryFrameOnceHoweverTheReadsCutIt) {
  const auto bytes = [](std::initializer_list<int> list) {
    std::string out;
    for (const int b : list) out += static_cast<char>(b);
    return out;
  };
  const std::string frames = bytes({0x82, 0x05}) + "hello" +                             // a message
                             bytes({0x02, 0x00}) + bytes({0x00, 0x00}) +                 // empty fragments
                             bytes({0x89, 0x7D}) + std::string(125, '\x82') +            // a ping of 125 bytes
                             bytes({0x80, 0x7E, 0x01, 0x00}) + std::string(256, '\0') +  // 16 bits of length
                             bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0x11, 0x70}) + std::string(70'000, '\x89') +
                             bytes({0x82, 0x83, 1, 2, 3, 4}) + "abc";  // masked, as from a client
  constexpr std::size_t kFrames = 7;
  // A header with a lone CR, so that the blank line's match starts over.
  const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nX: \r\r\nUpgrade: websocket\r\n\r\n";
  for (const auto begins :
       {kit::net::FrameCounter::Begins::kWithFrames, kit::net::FrameCounter::Begins::kWithHttpAnswer}) {
    const bool client = begins == kit::net::FrameCounter::Begins::kWithHttpAnswer;
    const std::string stream = (client ? answer : "") + frames;
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{1536}, stream.size()}) {
      SCOPED_TRACE(std::string(client ? "a client's stream" : "a server's stream") + " in pieces of " +
                   std::to_string(piece));
      kit::net::FrameCounter counter(begins);
      std::size_t counted = 0;
      for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t n = std::min(piece, stream.size() - at);
        counted += counter.feed(reinterpret_cast<const std::uint8_t*>(stream.data()) + at, n);
      }
      EXPECT_EQ(counted, kFrames);
    }
  }
}

}  // namespace
}  // namespace relay::test
