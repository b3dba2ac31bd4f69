// The real kazanami-relay over loopback: its command line, the site on the
// matches' port, clients that cheat, and hostile load beside a match that
// must not notice it. The well-behaved clients here send the real game's
// digests, so the relay's replay of their match must agree with them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "game/kazanami.h"
#include "relay/replay.h"
#include "relay/server.h"
#include "support/replay_run.h"
#include "tests/relay/net_support.h"

namespace relay::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kGame = 0xC0FFEE;
constexpr Millis kWait{5'000};

template <typename T>
bool has(const std::vector<proto::RelayMessage>& ms) {
  for (const auto& m : ms) {
    if (std::holds_alternative<T>(m)) return true;
  }
  return false;
}

// Two clients in one room, started.
struct Match {
  TestClient sides[2];
  std::string code;
  proto::Start start[2];
  Clock::time_point started;
};

// Opens a room from `left`, joins it from `right`, and waits for the start.
::testing::AssertionResult begin(Match& m, int port, const TestClient::Options& left = {},
                                 const TestClient::Options& right = {}) {
  if (!m.sides[0].connect(port, left)) return ::testing::AssertionFailure() << "no connection for the left side";
  m.sides[0].send(proto::Create{proto::kVersion, kGame});
  const std::optional<proto::Room> room = m.sides[0].await<proto::Room>(kWait);
  if (!room) return ::testing::AssertionFailure() << "no room";
  m.code = proto::to_string(room->code);
  if (!m.sides[1].connect(port, right)) return ::testing::AssertionFailure() << "no connection for the right side";
  proto::Join join{proto::kVersion, kGame, room->code};
  m.sides[1].send(join);
  for (int s = 0; s < 2; ++s) {
    const std::optional<proto::Start> start = m.sides[s].await<proto::Start>(kWait);
    if (!start) return ::testing::AssertionFailure() << "no start for side " << s;
    m.start[s] = *start;
  }
  m.started = Clock::now();
  return ::testing::AssertionSuccess();
}

proto::Input input(std::uint32_t first, int count, std::uint16_t bits = 0) {
  proto::Input m;
  m.first = first;
  m.count = static_cast<std::uint8_t>(count);
  for (int i = 0; i < count; ++i) m.bits[static_cast<std::size_t>(i)] = bits;
  return m;
}

// The game itself, started once in this process in the checkout's data
// folder: the digests honest games send.
struct Game {
  Game() {
    std::filesystem::current_path(std::string(KZ_SOURCE_DIR) + "/data");
    started = kz::start_game();
    if (started) replay.emplace();
  }
  ~Game() {
    if (!started) return;
    replay.reset();
    kz::end_game();
  }
  bool started = false;
  std::optional<MatchReplay> replay;
};

// Started in the thread that ends it at exit: SDL, which decodes the
// pictures, keeps a little state for each thread that loads them.
Game& game() {
  static Game g;
  return g;
}

std::vector<std::uint64_t> game_digests(std::uint32_t seed, const std::vector<std::uint16_t> (&inputs)[2]) {
  if (!game().started) {
    ADD_FAILURE() << "the game did not start";
    return {};
  }
  MatchRecord record;
  record.seed = seed;
  record.frames = static_cast<std::int64_t>(inputs[0].size());
  for (int s = 0; s < 2; ++s) {
    for (std::uint16_t b : inputs[s]) record.inputs[s].append(b);
  }
  const std::atomic<bool> never{false};
  return game().replay->play(record, never).digests;
}

// Each side's input in a short match: the buttons of the menus and the
// strike, now and then, so that the game's state depends on both.
void plan_inputs(int frames, std::vector<std::uint16_t> (&inputs)[2]) {
  for (int f = 1; f <= frames; ++f) {
    inputs[0].push_back(f % 40 < 3 ? 0x10 : f % 55 < 2 ? 0x100 : 0);
    inputs[1].push_back(f % 35 < 2 ? 0x02 : f % 47 < 4 ? 0x100 : 0);
  }
}

// Both sides played as honest games would: each frame's input sent when the
// match's clock reads it, never more than the window past what came from
// the other side, the game's digest of every 30th frame once both inputs of
// it are known; then the left side leaves after the last frame. Checks
// what each side received and how the match ended. (With a last frame past
// the last digest's, both sides' digests reach the relay before it ends.)
void play_honestly(Match& m, int frames) {
  std::vector<std::uint16_t> inputs[2];
  plan_inputs(frames, inputs);
  const std::vector<std::uint64_t> digests = game_digests(m.start[0].seed, inputs);
  ASSERT_EQ(digests.size(), static_cast<std::size_t>(frames / proto::kDigestEvery));
  ASSERT_NE(frames % proto::kDigestEvery, 0);
  int sent[2] = {0, 0};
  int digested[2] = {0, 0};
  const Clock::time_point deadline = m.started + Millis(proto::kFrameMs) * frames + kWait;
  while (Clock::now() < deadline) {
    const int due = static_cast<int>((Clock::now() - m.started) / Millis(proto::kFrameMs)) + 1;
    bool done = true;
    for (int s = 0; s < 2; ++s) {
      const int known = static_cast<int>(m.sides[s].peer_frames().size());
      const int target = std::min({due, frames, known + proto::kWindow});
      while (sent[s] < target) {
        const int count = std::min(target - sent[s], proto::kMaxBatch);
        proto::Input in;
        in.first = static_cast<std::uint32_t>(sent[s] + 1);
        in.count = static_cast<std::uint8_t>(count);
        std::copy_n(inputs[s].begin() + sent[s], count, in.bits.begin());
        m.sides[s].send(in);
        sent[s] += count;
      }
      while (digested[s] + proto::kDigestEvery <= std::min(sent[s], known)) {
        digested[s] += proto::kDigestEvery;
        m.sides[s].send(proto::Digest{static_cast<std::uint32_t>(digested[s]),
                                      digests[static_cast<std::size_t>(digested[s] / proto::kDigestEvery - 1)]});
      }
      done = done && known == frames && digested[s] == frames / proto::kDigestEvery * proto::kDigestEvery;
    }
    if (done) break;
    std::this_thread::sleep_for(Millis(2));
  }
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(m.sides[s].peer_frames(), inputs[1 - s]) << "side " << s << " received the other's input otherwise";
  }
  m.sides[0].send(proto::Leave{static_cast<std::uint32_t>(frames)});
  const std::optional<proto::End> end = m.sides[1].await<proto::End>(kWait);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->reason, proto::Reason::kOpponentLeft);
  EXPECT_EQ(end->frame, static_cast<std::uint32_t>(frames));
  EXPECT_TRUE(m.sides[0].await_closed(kWait));
  EXPECT_TRUE(m.sides[1].await_closed(kWait));
  EXPECT_FALSE(m.sides[0].await<proto::End>(Millis(0))) << "the side that left is only closed";
  for (TestClient& c : m.sides) EXPECT_EQ(c.undecodable(), 0);
}

// The line the relay logs for a match once its replay is done.
std::string match_line(RelayProcess& relay, const std::string& code) {
  return relay.await_line("match room=" + code, Millis(30'000)).value_or("no line for room " + code);
}

// ---- The program -----------------------------------------------------------------

TEST(RelayProgram, RefusesBadOptionsAndAPortItCannotHave) {
  const std::string relay = KZ_RELAY_BINARY;
  const kz::test::ChildResult version = kz::test::run_program({relay, "--version"}, "/tmp");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.stdout_text.rfind("kazanami-relay ", 0), 0u);

  const kz::test::ChildResult bad = kz::test::run_program({relay, "--port", "99999"}, "/tmp");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.stderr_text.find("bad --port '99999'"), std::string::npos) << bad.stderr_text;
  const kz::test::ChildResult no_data = kz::test::run_program({relay, "--data", "/nonexistent"}, "/tmp");
  EXPECT_EQ(no_data.exit_code, 2);
  EXPECT_NE(no_data.stderr_text.find("no game data"), std::string::npos) << no_data.stderr_text;

  RelayProcess first({});
  ASSERT_TRUE(first.started()) << first.stderr_text();
  const kz::test::ChildResult taken = kz::test::run_program({relay, "--port", std::to_string(first.port())}, "/tmp");
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_NE(taken.stderr_text.find("cannot listen"), std::string::npos) << taken.stderr_text;
}

// --help and --version that cannot be written fail with a message; a log
// that cannot be written is said to be lost.
TEST(RelayProgram, OutputThatCannotBeWrittenIsAnError) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const kz::test::ChildResult r = kz::test::run_program(
        {"/bin/sh", "-c", std::string("exec \"$0\" ") + option + " >/dev/full", KZ_RELAY_BINARY}, "/tmp");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.stderr_text.find("kazanami-relay: cannot write to standard output"), std::string::npos)
        << r.stderr_text;
  }
  // The log that cannot be written is said to be lost, and the relay plays
  // on until it is stopped.
  const kz::test::ChildResult r = kz::test::run_program(
      {"/bin/sh", "-c", "timeout --preserve-status -s TERM 3 \"$0\" --port 0 >/dev/full; echo \"exit $?\" >&2",
       KZ_RELAY_BINARY},
      "/tmp");
  EXPECT_NE(
      r.stderr_text.find("kazanami-relay: cannot write to standard output: No space left on device; the log is lost"),
      std::string::npos)
      << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("exit 0"), std::string::npos) << r.stderr_text;
}

// Whether the process `pid` has a handler of its own for `sig`.
bool catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (sig - 1)) & 1;
  }
  return false;
}

// Each signal that stops the relay (a closing terminal's SIGHUP too) stops
// it cleanly, with code 0, and its work folder in the temporary folder goes
// with it: once it listens, and as early as the moment the folder is made,
// before the relay has loaded its game.
TEST(RelayProgram, AStopSignalLeavesNothingBehind) {
  for (const int sig : {SIGHUP, SIGTERM, SIGINT}) {
    for (const bool starting : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (starting ? " as the folder is made" : " once it listens"));
      kz::test::TempDir tmp;
      const auto folders = [&tmp] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
          n += entry.path().filename().string().rfind("kazanami-relay.", 0) == 0;
        }
        return n;
      };
      // Made before the child exists: it may only call what a signal
      // handler may before it becomes the relay.
      std::vector<std::string> env{"TMPDIR=" + tmp.path()};
      for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
      }
      std::vector<char*> envp;
      envp.reserve(env.size() + 1);
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      const char* argv[] = {KZ_RELAY_BINARY, "--port", "0", nullptr};
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
        execve(argv[0], const_cast<char* const*>(argv), envp.data());
        _exit(127);
      }
      const Clock::time_point deadline = Clock::now() + Millis(20'000);
      while (folders() == 0 && Clock::now() < deadline) std::this_thread::yield();
      while (!starting && !catches(pid, sig) && Clock::now() < deadline) std::this_thread::sleep_for(Millis(5));
      EXPECT_EQ(folders(), 1);
      kill(pid, sig);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
      EXPECT_EQ(folders(), 0);
    }
  }
}

// SIGTERM ends every match and every waiting room with the reason, and the
// relay with code 0, once the reasons are out (also when the impairment
// holds them back for a while).
TEST(RelayProgram, StopsCleanlyOnASignal) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--impair", "down=300"}}) {
    SCOPED_TRACE(args.empty() ? "unimpaired" : "impaired");
    RelayProcess relay(args);
    ASSERT_TRUE(relay.started()) << relay.stderr_text();
    TestClient waiting;
    ASSERT_TRUE(waiting.connect(relay.port()));
    waiting.send(proto::Create{proto::kVersion, kGame});
    ASSERT_TRUE(waiting.await<proto::Room>(kWait));
    Match m;
    ASSERT_TRUE(begin(m, relay.port()));
    m.sides[0].send(input(1, 5));
    m.sides[1].send(input(1, 5));
    ASSERT_TRUE(m.sides[0].wait([](const auto& ms) { return has<proto::Peer>(ms); }, kWait));

    EXPECT_EQ(relay.stop(SIGTERM), 0);
    for (TestClient* c : {&waiting, &m.sides[0], &m.sides[1]}) {
      const std::optional<proto::End> end = c->await<proto::End>(kWait);
      ASSERT_TRUE(end);
      EXPECT_EQ(end->reason, proto::Reason::kRelayStopping);
      EXPECT_TRUE(c->await_closed(kWait));
    }
    EXPECT_NE(match_line(relay, m.code).find("ending=\"the relay stopped\""), std::string::npos);
  }
}

// ---- The site ----------------------------------------------------------------------

TEST(RelaySite, ServesTheSiteOnTheMatchesPort) {
  kz::test::TempDir dir;
  const std::string site = dir / "site";
  kz::test::write_file(site + "/index.html", "<!doctype html><p>Kazanami</p>\n");
  kz::test::write_file(site + "/kazanami.wasm", std::string("\0asm\1\0\0\0", 8));
  kz::test::write_file(dir / "secret.txt", "not for the web\n");
  std::filesystem::create_symlink(dir / "secret.txt", site + "/leak.txt");
  RelayProcess relay({"--site", site});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();

  const auto get = [&relay](const std::string& request) {
    return raw_exchange(relay.port(), request + "Host: 127.0.0.1\r\nConnection: close\r\n\r\n", kWait).reply;
  };
  std::string r = get("GET / HTTP/1.1\r\n");
  EXPECT_EQ(http_status(r), 200);
  EXPECT_EQ(http_header(r, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(http_body(r), "<!doctype html><p>Kazanami</p>\n");
  // The page knows by this mark that it may offer online play.
  EXPECT_EQ(http_header(r, "X-Kazanami-Relay"), "1");

  r = get("GET /kazanami.wasm HTTP/1.1\r\n");
  EXPECT_EQ(http_status(r), 200);
  EXPECT_EQ(http_header(r, "Content-Type"), "application/wasm");
  EXPECT_EQ(http_body(r), std::string("\0asm\1\0\0\0", 8));

  r = get("HEAD /kazanami.wasm HTTP/1.1\r\n");
  EXPECT_EQ(http_status(r), 200);
  EXPECT_EQ(http_header(r, "Content-Length"), "8");
  EXPECT_EQ(http_header(r, "X-Kazanami-Relay"), "1");
  EXPECT_EQ(http_body(r), "");

  for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/leak.txt", "/nothing.js"}) {
    EXPECT_EQ(http_status(get(std::string("GET ") + target + " HTTP/1.1\r\n")), 404) << target;
  }
  EXPECT_EQ(http_status(get("POST / HTTP/1.1\r\nContent-Length: 0\r\n")), 405);

  // Two requests on one connection, then the matches on the same port.
  const RawExchange two = raw_exchange(
      relay.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /nothing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
      kWait);
  EXPECT_NE(two.reply.find("HTTP/1.1 404"), std::string::npos);
  EXPECT_TRUE(two.closed);
  TestClient client;
  ASSERT_TRUE(client.connect(relay.port()));
  client.send(proto::Create{proto::kVersion, kGame});
  EXPECT_TRUE(client.await<proto::Room>(kWait));
}

// ---- Cheating clients -----------------------------------------------------------

// The right side withholds its input to see the left side's first: nothing
// comes until it commits its own, and then only as far as it committed. It
// then tries one of the cheats: the match ends with the reason, for both.
TEST(RelayCheats, WithholdingGainsNothingAndEveryCheatIsRefused) {
  struct Cheat {
    const char* name;
    std::vector<proto::Input> inputs;
    const char* reason;
    std::uint32_t seen;  // the other side's frames it receives: only as many as it committed
  };
  const Cheat cheats[] = {
      {"claims a strike in an earlier frame after the fact",
       {input(2, 1, online::kStrikeBit)},
       "input for frame 2 again after frame 3",
       3},
      {"sends a stamp out of order", {input(5, 1)}, "input skips from frame 3 to frame 5", 3},
      // Frames 4 to 35 are its own and honest; 36 to 67 are too far ahead.
      {"runs far ahead of the other side",
       {input(4, 32), input(36, 32)},
       "frame 67 is more than 30 frames past the other side's frame 10",
       10},
  };
  RelayProcess relay({});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  for (const Cheat& cheat : cheats) {
    SCOPED_TRACE(cheat.name);
    Match m;
    ASSERT_TRUE(begin(m, relay.port()));
    TestClient& honest = m.sides[0];
    TestClient& cheater = m.sides[1];
    proto::Input left = input(1, 10);
    left.bits[4] = online::kStrikeBit;  // the left side strikes in frame 5
    honest.send(left);
    EXPECT_FALSE(cheater.wait([](const auto& ms) { return has<proto::Peer>(ms); }, Millis(400)))
        << "the other side's input came before this side sent its own";
    cheater.send(input(1, 3));
    ASSERT_TRUE(cheater.wait([](const auto& ms) { return has<proto::Peer>(ms); }, kWait));
    std::this_thread::sleep_for(Millis(150));
    EXPECT_EQ(cheater.peer_frames(), std::vector<std::uint16_t>(3, 0)) << "only the frames it committed itself";
    EXPECT_TRUE(honest.wait([](const auto& ms) { return has<proto::Peer>(ms); }, kWait));

    for (const proto::Input& in : cheat.inputs) cheater.send(in);
    const std::optional<proto::End> refused = cheater.await<proto::End>(kWait);
    const std::optional<proto::End> told = honest.await<proto::End>(kWait);
    ASSERT_TRUE(refused && told);
    EXPECT_EQ(refused->reason, proto::Reason::kRefused);
    EXPECT_EQ(told->reason, proto::Reason::kOpponentRefused);
    EXPECT_EQ(refused->text, cheat.reason);
    EXPECT_EQ(told->text, cheat.reason);
    EXPECT_EQ(told->frame, cheat.seen);
    EXPECT_EQ(cheater.peer_frames().size(), cheat.seen);
    EXPECT_TRUE(cheater.await_closed(kWait));
    EXPECT_TRUE(honest.await_closed(kWait));
    EXPECT_NE(match_line(relay, m.code).find(std::string("ending=\"the right side was refused: ") + cheat.reason),
              std::string::npos);
  }
}

// True when the relay closed the connection.
bool closed_by_relay(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// ---- Hostile clients in a room -------------------------------------------------

// One client guesses codes: its wrong ones are answered until its limit,
// then even the right code is refused and the room waits on, and the
// player it was made for, from another address, gets in.
TEST(RelayHostile, GuessingCodesCostsTheGuesserAndNeverTheRoom) {
  RelayProcess relay({"--wrong-codes", "60"});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  TestClient creator;
  ASSERT_TRUE(creator.connect(relay.port(), {"127.0.0.40"}));
  creator.send(proto::Create{proto::kVersion, kGame});
  const std::optional<proto::Room> room = creator.await<proto::Room>(kWait);
  ASSERT_TRUE(room);
  proto::Code wrong = room->code;
  wrong[5] = wrong[5] == '2' ? '3' : '2';
  const auto join = [&relay](const proto::Code& code, const char* source) -> std::optional<proto::End> {
    TestClient c;
    if (!c.connect(relay.port(), {source})) return proto::End{};
    c.send(proto::Join{proto::kVersion, kGame, code});
    if (!c.await_closed(kWait)) return std::nullopt;
    return c.await<proto::End>(Millis(0));
  };
  for (int i = 0; i < 10; ++i) {
    const std::optional<proto::End> end = join(wrong, "127.0.0.41");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, proto::Reason::kNoSuchRoom) << "guess " << i;
  }
  const std::optional<proto::End> right = join(room->code, "127.0.0.41");
  ASSERT_TRUE(right) << "the guesser took the seat";
  EXPECT_EQ(right->reason, proto::Reason::kRefused);
  EXPECT_NE(right->text.find("too many codes"), std::string::npos) << right->text;
  EXPECT_FALSE(creator.await<proto::End>(Millis(0)));

  TestClient friend_side;
  ASSERT_TRUE(friend_side.connect(relay.port(), {"127.0.0.42"}));
  friend_side.send(proto::Join{proto::kVersion, kGame, room->code});
  EXPECT_TRUE(friend_side.await<proto::Start>(kWait));
  EXPECT_TRUE(creator.await<proto::Start>(kWait));
}

// Silent connections from many addresses, each at its own limit, fill the
// relay: a player from elsewhere still gets in, each new connection
// closing the oldest that is not in a room, and once in a room the player
// is never closed for them.
TEST(RelayHostile, SilentConnectionsFromManyAddressesShutNoPlayerOut) {
  RelayProcess relay({"--max-connections", "40", "--per-address", "4"});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  std::vector<int> silent;
  const auto flood = [&](int first_address) {
    for (int a = first_address; a < first_address + 10; ++a) {
      for (int i = 0; i < 4; ++i) silent.push_back(connect_from(relay.port(), "127.0.2." + std::to_string(a)));
    }
  };
  flood(1);
  // Each was let in: the relay is full.
  std::this_thread::sleep_for(Millis(200));
  int open = 0;
  for (int fd : silent) open += fd >= 0 && !closed_by_relay(fd);
  ASSERT_EQ(open, 40);

  TestClient player;
  ASSERT_TRUE(player.connect(relay.port(), {"127.0.3.1"})) << "shut out";
  player.send(proto::Create{proto::kVersion, kGame});
  ASSERT_TRUE(player.await<proto::Room>(kWait));
  // A second flood from other addresses closes the first, not the player.
  flood(11);
  std::this_thread::sleep_for(Millis(1'200));
  EXPECT_FALSE(player.closed());
  const std::size_t pings_before = player.messages().size();
  EXPECT_TRUE(player.wait([&](const auto& ms) { return ms.size() > pings_before; }, kWait))
      << "the player is not served";
  open = 0;
  for (int fd : silent) open += fd >= 0 && !closed_by_relay(fd);
  EXPECT_EQ(open, 39) << "all but the player's place";
  for (int fd : silent) {
    if (fd >= 0) close(fd);
  }
}

// New connections from one address are counted over time: past the burst
// the relay closes them as they come, until the count refills.
TEST(RelayHostile, NewConnectionsFromOneAddressAreLimitedOverTime) {
  RelayProcess relay({"--connect-rate", "60"});  // 6 at once, then one a second
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  std::vector<int> held(8);
  for (int& fd : held) fd = connect_from(relay.port(), "127.0.0.50");
  int cut = 0;
  for (int tries = 0; tries < 100 && cut < 2; ++tries) {
    std::this_thread::sleep_for(Millis(10));
    cut = 0;
    for (int fd : held) cut += fd < 0 || closed_by_relay(fd);
  }
  EXPECT_EQ(cut, 2);
  std::this_thread::sleep_for(Millis(300));
  EXPECT_FALSE(closed_by_relay(held[5])) << "a connection within the burst was closed";
  // Another address is not held back by this one's count.
  TestClient other;
  EXPECT_TRUE(other.connect(relay.port(), {"127.0.0.51"}));
  // A second on, one more.
  std::this_thread::sleep_for(Millis(1'100));
  TestClient later;
  EXPECT_TRUE(later.connect(relay.port(), {"127.0.0.50"}));
  for (int fd : held) {
    if (fd >= 0) close(fd);
  }
}

// A creator that answers none of the relay's Pings but sends Pongs of its
// own holds the joiner only until the measuring's limit.
TEST(RelayHostile, MadeUpPongsDoNotHoldARoom) {
  RelayProcess relay({});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  TestClient creator;
  TestClient::Options silent;
  silent.answer_pings = false;
  ASSERT_TRUE(creator.connect(relay.port(), silent));
  creator.send(proto::Create{proto::kVersion, kGame});
  const std::optional<proto::Room> room = creator.await<proto::Room>(kWait);
  ASSERT_TRUE(room);
  TestClient joiner;
  ASSERT_TRUE(joiner.connect(relay.port()));
  joiner.send(proto::Join{proto::kVersion, kGame, room->code});
  const Clock::time_point joined = Clock::now();
  for (std::uint32_t n = 1; !joiner.closed() && Clock::now() - joined < Millis(10'000); ++n) {
    creator.send(proto::Pong{n * 7919});
    std::this_thread::sleep_for(Millis(100));
  }
  const std::optional<proto::End> end = joiner.await<proto::End>(Millis(0));
  ASSERT_TRUE(end) << "the joiner is still held";
  EXPECT_EQ(end->reason, proto::Reason::kOpponentLost);
  EXPECT_LT(Clock::now() - joined, Millis(8'000));
  EXPECT_FALSE(joiner.await<proto::Start>(Millis(0)));
  EXPECT_TRUE(creator.await_closed(kWait));
}

// WebSocket pings cost the relay as messages do, and count as they do.
TEST(RelayHostile, AFloodOfWebSocketPingsIsRefused) {
  RelayProcess relay({});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  TestClient pinger;
  ASSERT_TRUE(pinger.connect(relay.port()));
  pinger.send_pings(5'000);
  const std::optional<proto::End> end = pinger.await<proto::End>(kWait);
  ASSERT_TRUE(end) << "the pings were free";
  EXPECT_EQ(end->reason, proto::Reason::kRefused);
  EXPECT_EQ(end->text, "more than 250 messages a second");
  EXPECT_TRUE(pinger.await_closed(kWait));
}

// Every WebSocket frame costs the relay as a message does and counts as
// one, those that carry no message of their own too: a message of empty
// fragments that never ends (once 7 s of the relay's time a connection,
// never counted), pongs, pings between the fragments of a message.
TEST(RelayHostile, FramesWithoutAMessageCountAsMessages) {
  RelayProcess relay({});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  const struct {
    const char* what;
    std::string first;
    std::string each;
  } cases[] = {
      {"a message of empty fragments that never ends", masked_frame(2, "", false), masked_frame(0, "", false)},
      {"pongs", "", masked_frame(10, "")},
      {"pings between fragments", masked_frame(2, "", false), masked_frame(0, "", false) + masked_frame(9, "")},
  };
  const std::string create =
      masked_frame(2, proto::encode(proto::ClientMessage{proto::Create{proto::kVersion, kGame}}));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = raw_websocket(relay.port(), "127.0.1." + std::to_string(++n));
    ASSERT_GE(fd, 0);
    std::string flood = create + c.first;
    for (int i = 0; i < 2'000; ++i) flood += c.each;
    ASSERT_TRUE(send_all(fd, flood));
    const RawReading r = read_relay(fd, kWait);
    close(fd);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_TRUE(std::holds_alternative<proto::Room>(r.messages.front()));
    const auto* end = std::get_if<proto::End>(&r.messages.back());
    ASSERT_NE(end, nullptr) << "the frames were free";
    EXPECT_EQ(end->reason, proto::Reason::kRefused);
    EXPECT_EQ(end->text, "more than 250 messages a second");
    EXPECT_TRUE(r.ended);
  }
}

// A connection the rules are done with is read no further than its
// goodbye: one that goes on sending (a refused flood of pings once cost the
// relay 2 s of its time each, read for the whole of the closing time) is
// read no more, and TCP holds it back, well before the closing time cuts
// it; its End has reached it all the same.
TEST(RelayHostile, AClosingConnectionIsReadNoFurtherThanItsGoodbye) {
  RelayProcess relay({});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  const int fd = raw_websocket(relay.port());
  ASSERT_GE(fd, 0);
  // Refused at once: a message no client sends. Its goodbye never comes;
  // pings do, without end.
  ASSERT_TRUE(send_all(fd, masked_frame(2, "\x7F")));
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  std::string pings;
  for (int i = 0; i < 10'000; ++i) pings += masked_frame(9, "");
  bool held = false;
  bool cut = false;
  const Clock::time_point refused = Clock::now();
  while (!held && !cut && Clock::now() - refused < kClosingTime * 3 / 4) {
    pollfd p{fd, POLLOUT, 0};
    held = poll(&p, 1, 200) == 0;
    cut = !held && ::send(fd, pings.data(), pings.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN;
  }
  EXPECT_TRUE(held) << (cut ? "cut" : "still read") << " after "
                    << std::chrono::duration_cast<Millis>(Clock::now() - refused).count() << " ms";
  const RawReading r = read_relay(fd, Millis(500));
  close(fd);
  ASSERT_FALSE(r.messages.empty());
  const auto* end = std::get_if<proto::End>(&r.messages.front());
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->reason, proto::Reason::kRefused);
}

// Two sides that run ahead of the match's clock together: the one whose
// frames come too early is refused, and the other is told.
TEST(RelayHostile, FramesFarAheadOfTheClockAreRefused) {
  RelayProcess relay({});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  Match m;
  ASSERT_TRUE(begin(m, relay.port()));
  // Frame 120 is due 1.9 s after the start, within the default lead of 2 s.
  for (std::uint32_t f = 1; f <= 120; f += 30) {
    for (TestClient& c : m.sides) c.send(input(f, 30));
    ASSERT_TRUE(m.sides[0].await_peer_known(f + 29, kWait));
    ASSERT_TRUE(m.sides[1].await_peer_known(f + 29, kWait));
    for (TestClient& c : m.sides) c.send(proto::Digest{f + 29, 1});
  }
  ASSERT_LT(Clock::now() - m.started, Millis(300)) << "too slow to be ahead";
  m.sides[0].send(input(121, 30));
  const std::optional<proto::End> refused = m.sides[0].await<proto::End>(kWait);
  const std::optional<proto::End> told = m.sides[1].await<proto::End>(kWait);
  ASSERT_TRUE(refused && told);
  EXPECT_EQ(refused->reason, proto::Reason::kRefused);
  EXPECT_EQ(told->reason, proto::Reason::kOpponentRefused);
  EXPECT_EQ(refused->text.rfind("frame 150 came ", 0), 0u) << refused->text;
  EXPECT_EQ(told->frame, 120u);
}

// ---- Impairment ----------------------------------------------------------------------

// --impair delays each direction of each side inside the relay: the round
// trips it measures and the moments its messages arrive show it.
TEST(RelayImpair, DelaysEachDirectionOfEachSide) {
  RelayProcess relay({"--impair", "seed=3,left.up=40,right.down=80"});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  Match m;
  ASSERT_TRUE(begin(m, relay.port()));
  EXPECT_GE(m.start[0].one_way_ms, 20);
  EXPECT_LE(m.start[0].one_way_ms, 30);
  EXPECT_GE(m.start[1].one_way_ms, 40);
  EXPECT_LE(m.start[1].one_way_ms, 50);
  const Clock::time_point sent = Clock::now();
  m.sides[0].send(input(1, 1));
  m.sides[1].send(input(1, 1));
  Clock::time_point received[2];
  for (int s = 0; s < 2; ++s) {
    ASSERT_TRUE(m.sides[s].await_peer_known(1, kWait));
    received[s] = Clock::now();
  }
  // The left side's frame reaches the relay 40 ms late; the right side
  // hears of it 80 ms after that.
  EXPECT_GE(received[0] - sent, Millis(40));
  EXPECT_LT(received[0] - sent, Millis(115));
  EXPECT_GE(received[1] - sent, Millis(120));
}

// ---- Hostile load --------------------------------------------------------------------

// One WebSocket client from `source` that sends `bytes` first thing.
struct Misbehaviour {
  const char* name;
  std::string bytes;
  bool binary;
  std::optional<proto::Reason> end;  // nothing: closed without an End
};

TEST(RelayHostile, AfterHostileLoadMatchesStillPlayCorrectly) {
  constexpr int kPerAddress = 6;
  // The slow reader below plays far ahead of the match's clock, to fill
  // what waits for it in seconds: this relay lets it.
  RelayProcess relay({"--per-address", std::to_string(kPerAddress), "--lead-ms", "3600000"});
  ASSERT_TRUE(relay.started()) << relay.stderr_text();
  const int port = relay.port();

  ASSERT_TRUE(game().started);
  // A match plays through all of it.
  Match during;
  ASSERT_TRUE(begin(during, port, {"127.0.0.2"}, {"127.0.0.3"}));
  std::thread match_thread([&during] { play_honestly(during, 155); });

  // A flood of connections from one address: those past the limit are
  // closed at once; the others wait for nothing and hold only their place.
  std::vector<int> flood;
  flood.reserve(30);
  for (int i = 0; i < 30; ++i) flood.push_back(connect_from(port, "127.0.0.9"));
  int cut = 0;
  for (int tries = 0; tries < 300 && cut < 30 - kPerAddress; ++tries) {
    std::this_thread::sleep_for(Millis(10));
    cut = 0;
    for (int fd : flood) cut += fd < 0 || closed_by_relay(fd);
  }
  EXPECT_EQ(cut, 30 - kPerAddress);

  // What is not HTTP, and a header past the limit.
  const RawExchange garbage =
      raw_exchange(port, std::string("\x16\x03\x01\x02\x00\x01\x00\xff\r\n\r\n", 11), kWait, "127.0.0.10");
  EXPECT_EQ(http_status(garbage.reply), 400);
  EXPECT_TRUE(garbage.closed);
  const RawExchange huge =
      raw_exchange(port, "GET / HTTP/1.1\r\nX-Big: " + std::string(20'000, 'a') + "\r\n\r\n", kWait, "127.0.0.10");
  EXPECT_EQ(http_status(huge.reply), 431);
  EXPECT_TRUE(huge.closed);

  // Messages that are not the protocol, too long, or out of their order.
  proto::Join join_junk{proto::kVersion, kGame, {}};
  std::copy_n("#$%^&*", 6, join_junk.code.begin());
  const Misbehaviour misbehaviours[] = {
      {"an unknown message", std::string("\xff\x00\x01", 3), true, proto::Reason::kRefused},
      {"a message cut short", proto::encode(proto::ClientMessage(input(1, 2))).substr(0, 6), true,
       proto::Reason::kRefused},
      {"a text message", "hello", false, proto::Reason::kRefused},
      {"a message longer than any", std::string(proto::kMaxMessage + 1, '\x04'), true, std::nullopt},
      {"input before any room", proto::encode(proto::ClientMessage(input(1, 1))), true, proto::Reason::kRefused},
      {"a digest before any room", proto::encode(proto::ClientMessage(proto::Digest{30, 1})), true,
       proto::Reason::kRefused},
      {"a code of junk", proto::encode(proto::ClientMessage(join_junk)), true, proto::Reason::kNoSuchRoom},
  };
  for (const Misbehaviour& bad : misbehaviours) {
    SCOPED_TRACE(bad.name);
    TestClient c;
    ASSERT_TRUE(c.connect(port, {"127.0.0.11"}));
    c.send_bytes(bad.bytes, bad.binary);
    EXPECT_TRUE(c.await_closed(kWait));
    const std::optional<proto::End> end = c.await<proto::End>(Millis(0));
    EXPECT_EQ(end ? std::optional<proto::Reason>(end->reason) : std::nullopt, bad.end);
  }

  // A slow reader: it plays fast (but within the relay's rate of messages)
  // and never reads what comes. What waits for it stays bounded: it is cut,
  // and the other side is told.
  {
    Match slow;
    TestClient::Options never_reads{"127.0.0.12", true, false, 2048};
    ASSERT_TRUE(begin(slow, port, {"127.0.0.13"}, never_reads));
    TestClient& reader = slow.sides[0];
    for (std::uint32_t f = 1; f < 150'000 && !reader.closed(); f += 30) {
      if (f > 150 * 30) std::this_thread::sleep_for(Millis(9));  // two messages a side: 222 a second
      for (TestClient& c : slow.sides) c.send(input(f, 30, static_cast<std::uint16_t>(f & 0xFF)));
      // Each side's digest once the relay has both inputs of its frame.
      if (!reader.await_peer_known(f + 29, kWait)) break;
      for (TestClient& c : slow.sides) c.send(proto::Digest{f + 29, 1});
    }
    const std::optional<proto::End> end = slow.sides[0].await<proto::End>(Millis(20'000));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, proto::Reason::kOpponentLost);
    EXPECT_NE(match_line(relay, slow.code).find("ending=\"the right side disconnected\""), std::string::npos);
  }

  match_thread.join();
  const std::string during_line = match_line(relay, during.code);
  EXPECT_NE(during_line.find("frames=155 "), std::string::npos) << during_line;
  EXPECT_NE(during_line.find("replay=agreed digests=5+5"), std::string::npos) << during_line;

  // And a match after it all.
  for (int fd : flood) {
    if (fd >= 0) close(fd);
  }
  // The flood's places come back.
  for (int tries = 0; tries < 100; ++tries) {
    TestClient probe;
    if (probe.connect(port, {"127.0.0.9"})) break;
    std::this_thread::sleep_for(Millis(20));
  }
  Match after;
  ASSERT_TRUE(begin(after, port, {"127.0.0.9"}, {"127.0.0.10"}));
  play_honestly(after, 95);
  const std::string after_line = match_line(relay, after.code);
  EXPECT_NE(after_line.find("replay=agreed digests=3+3"), std::string::npos) << after_line;
}

}  // namespace
}  // namespace relay::test
