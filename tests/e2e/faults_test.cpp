// Damaged data: every file of the game missing, empty, cut short or replaced
// by random bytes, and the data folders unreadable. In every case the game
// runs on without crashing, ends with code 0, and does what the damage
// allows: pictures and sounds that fail to load are simply not shown or
// heard (and the kit's log names each picture), a stage file that cannot be
// read prints "read errer".
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "support/replay_run.h"

namespace kz::test {
namespace {

namespace fs = std::filesystem;

// A copy of the real data folder.
void copy_data(const std::string& to) {
  fs::copy(std::string(KZ_SOURCE_DIR) + "/data", to, fs::copy_options::recursive);
  fs::remove(to + "/Log.txt");
}

// One whole course-0 game: into the duel, two false starts (the second loses
// the game), the result screen, back to the title.
constexpr const char* kLostGame =
    "30 Z tap\n+10 Z tap\n+10 Z tap\n"
    "scene:main+200 Z tap\n"
    "scene:main+200 Z tap\n"
    "scene:result+60 Z tap\n";
const std::vector<std::string> kLostGameScenes = {"title", "main", "main", "result", "title"};

std::vector<std::string> scene_names(const ReplayResult& r) {
  std::vector<std::string> names;
  for (const Json& e : r.of("scene")) names.push_back(e["name"].string);
  return names;
}

enum class Damage { kMissing, kEmpty, kTruncated, kRandom };

const char* name_of(Damage d) {
  switch (d) {
    case Damage::kMissing:
      return "missing";
    case Damage::kEmpty:
      return "empty";
    case Damage::kTruncated:
      return "truncated";
    case Damage::kRandom:
      return "random bytes";
  }
  return "";
}

void damage(const std::string& path, Damage d) {
  const std::string bytes = read_file(path);
  switch (d) {
    case Damage::kMissing:
      fs::remove(path);
      break;
    case Damage::kEmpty:
      write_file(path, "");
      break;
    case Damage::kTruncated:
      write_file(path, bytes.substr(0, bytes.size() / 2));
      break;
    case Damage::kRandom: {
      std::mt19937 gen(static_cast<unsigned>(bytes.size()));
      std::string noise(bytes.size(), '\0');
      for (char& c : noise) c = static_cast<char>(gen() & 0xFF);
      write_file(path, noise);
      break;
    }
  }
}

const char* kSheets[] = {"gazo/マップ.png",   "gazo/背景.png", "gazo/キャラ表.png",
                         "gazo/キャラ裏.png", "gazo/小物.png", "gazo/巨大.png"};
const char* kSounds[] = {"oto/se/nbaku.wav", "oto/se/tosin.wav", "oto/se/SE_雷.wav",     "oto/se/SE_Kansei.wav",
                         "oto/se/nato.wav",  "oto/se/SE_打.wav", "oto/se/SE_ドドン.wav", "oto/moruna.wav"};
const Damage kDamages[] = {Damage::kMissing, Damage::kEmpty, Damage::kTruncated, Damage::kRandom};

// One test per file, so that the slow sanitizer build runs them side by side.
class DamagedFile : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedFile, TheGamePlaysOnWithoutIt) {
  const std::string file = GetParam();
  const bool picture = file.rfind("gazo/", 0) == 0;
  for (const Damage d : kDamages) {
    TempDir dir;
    copy_data(dir.path());
    damage(dir / file, d);
    const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "1200"}, kLostGame);
    const std::string what = file + " " + name_of(d);
    EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.stderr_text;
    EXPECT_EQ(scene_names(r), kLostGameScenes) << what;
    if (picture) {
      EXPECT_NE(read_file(dir / "Log.txt").find("画像ファイル ./" + file + " のロードに失敗しました"),
                std::string::npos)
          << what;
    } else if (d != Damage::kTruncated) {  // a cut-short WAV may still hold a playable start
      for (const Json& e : r.of("sound")) EXPECT_NE(e["file"].string, "./" + file) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, DamagedFile, ::testing::ValuesIn(kSheets));
INSTANTIATE_TEST_SUITE_P(Sounds, DamagedFile, ::testing::ValuesIn(kSounds));

// An event as text, every field of it, to compare whole traces.
std::string text_of(const Json& j) {
  switch (j.kind) {
    case Json::Kind::kNull:
      return "null";
    case Json::Kind::kBool:
      return j.boolean ? "true" : "false";
    case Json::Kind::kNumber:
      return std::to_string(j.number);
    case Json::Kind::kString:
      return "\"" + j.string + "\"";
    case Json::Kind::kObject: {
      std::string out = "{";
      for (const auto& [key, value] : j.object) out += key + ":" + text_of(value) + ",";
      return out + "}";
    }
  }
  return "";
}

std::vector<std::string> trace_of(const ReplayResult& r) {
  std::vector<std::string> out;
  for (const Json& e : r.events) out.push_back(text_of(e));
  return out;
}

// A folder, a FIFO (which nothing writes to), a socket or a device where a
// file of the game's should be is no such file: the game plays exactly as
// with the file missing (the same trace, to the frame), and never waits.
class NotAFile : public ::testing::TestWithParam<const char*> {};

TEST_P(NotAFile, IsAMissingFile) {
  const std::string file = GetParam();
  TempDir missing;
  copy_data(missing.path());
  fs::remove(missing / file);
  const ReplayResult expected = run_replay(missing.path(), {"--random", "0", "--frames", "1200"}, kLostGame);
  ASSERT_EQ(expected.exit_code, 0) << expected.stderr_text;
  for (const char* kind : {"folder", "FIFO", "socket", "/dev/zero"}) {
    SCOPED_TRACE(file + " as a " + kind);
    TempDir dir;
    copy_data(dir.path());
    make_not_a_file(dir / file, kind);
    const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "1200"}, kLostGame, {.seconds = 300});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(trace_of(r), trace_of(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NotAFile,
                         ::testing::Values("gazo/小物.png", "oto/se/SE_打.wav", "csv/title.csv", "csv/main.csv",
                                           "configsave.dat"));

// Files that claim far more than they hold, in place of the game's own: the
// game loads what it can in the memory the real files take (the peak of the
// whole run, measured by the kernel, against that of the intact data), and
// also within an address-space limit of 512 MB, which the real data needs a
// fraction of.
TEST(Faults, HostileFilesCostNoMoreMemoryThanTheRealOnes) {
  struct Case {
    const char* what;
    const char* file;
    std::string (*make)(const std::string& real);
    bool loads;
  } cases[] = {
      {"a sheet of zero rows claiming 30000 x 30000", "gazo/小物.png",
       [](const std::string&) { return zero_rows_png(30000, 30000); }, false},
      {"the title music at 68 Hz", "oto/moruna.wav",
       [](const std::string& real) {
         std::string b = real;
         b[25] = 0;
         return b;
       },
       false},
      {"a sound declaring 4 GB of samples", "oto/se/SE_雷.wav",
       [](const std::string& real) {
         std::string b = real;
         b.replace(40, 4, "\xf0\xff\xff\xff");
         return b;
       },
       true},
  };
  TempDir intact;
  copy_data(intact.path());
  const ReplayResult base = run_replay(intact.path(), {"--random", "0", "--frames", "1200"}, kLostGame);
  ASSERT_EQ(base.exit_code, 0) << base.stderr_text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copy_data(dir.path());
    write_file(dir / c.file, c.make(read_file(dir / c.file)));
    const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "1200"}, kLostGame);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scene_names(r), kLostGameScenes);
    EXPECT_LT(r.peak_rss_kb, base.peak_rss_kb + 16 * 1024) << "intact: " << base.peak_rss_kb << " KB";
    const ReplayResult limited =
        run_replay(dir.path(), {"--random", "0", "--frames", "1200"}, kLostGame, {.address_space = 512LL << 20});
    EXPECT_EQ(limited.exit_code, 0) << limited.stderr_text;
    EXPECT_EQ(scene_names(limited), kLostGameScenes);
    const bool logged = read_file(dir / "Log.txt").find(std::string("./") + c.file) != std::string::npos;
    EXPECT_EQ(logged, !c.loads) << read_file(dir / "Log.txt");
  }
}

// Memory that runs out while the game loads: the sheets and sounds that do
// not fit fail to load like damaged ones, and the game plays on without
// them. No allocation may end the program with an uncaught exception.
TEST(Faults, MemoryRunningOutFailsLoadsInsteadOfTheProgram) {
  if (sanitizer_build()) GTEST_SKIP() << "the sanitizer's shadow memory needs terabytes of address space";
  TempDir dir;
  copy_data(dir.path());
  for (const long long mb : {40, 56, 72}) {
    SCOPED_TRACE(std::to_string(mb) + " MB of address space");
    const ReplayResult r =
        run_replay(dir.path(), {"--random", "0", "--frames", "1200"}, kLostGame, {.address_space = mb << 20});
    if (r.exit_code == 127 && r.stderr_text.find("error while loading shared libraries") != std::string::npos) {
      std::printf("%lld MB are too few to start the program at all on this machine\n", mb);
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scene_names(r), kLostGameScenes);
  }
}

class DamagedStage : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedStage, NeverCrashes) {
  const char* stage = GetParam();
  {
    for (const Damage d : kDamages) {
      TempDir dir;
      copy_data(dir.path());
      damage(dir / (std::string("csv/") + stage + ".csv"), d);
      const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "1200"}, kLostGame);
      const std::string what = std::string(stage) + ".csv " + name_of(d);
      EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.stderr_text;
      const auto prints = r.of("print");
      if (d == Damage::kMissing && std::string(stage) != "staff") {
        ASSERT_FALSE(prints.empty()) << what;
        EXPECT_EQ(prints[0]["text"].string, "read errer\n") << what;
      }
      if (d != Damage::kMissing) {
        for (const Json& p : prints) EXPECT_NE(p["text"].string, "read errer\n") << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, DamagedStage, ::testing::Values("title", "main", "result", "staff"));

// A result screen whose stage file has one cell too many in its first row
// gains a referee. After the hardest course is cleared that referee plays a
// round past the end of the ladder: its computer opponent is the last one
// again, and the round leads back to the result screen, never into a duel at
// a seventh stage. Decide then goes on to the staff roll as usual.
TEST(Faults, AStrayRefereeAfterTheLastStageLeadsBackToTheResultScreen) {
  TempDir dir;
  copy_data(dir.path());
  write_file(dir / "csv/result.csv", "sinpan," + read_file(dir / "csv/result.csv"));
  std::string script = "scene:title+1 Z tap\n+2 Z tap\n+2 Right tap\n+2 Right tap\n+2 Z tap\n";
  for (int round = 0; round < 6; ++round) script += "sound:SE_雷+11 Z tap\n";
  // Past the first result screen's round, into the second one's intro.
  script += "scene:result+700 Z tap\nscene:staff+10 Z tap\nscene:title+5 Escape down\n";
  const ReplayResult r = run_replay(dir.path(), {"--random", "57", "--frames", "8000"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(scene_names(r), (std::vector<std::string>{"title", "main", "main", "main", "main", "main", "main", "result",
                                                      "result", "staff", "title"}));
  for (const Json& e : r.of("scene")) {
    if (e["name"].string == "result" || e["name"].string == "staff") {
      EXPECT_EQ(e["duel"]["stage"].integer(), 6) << e["name"].string << " in frame " << e["frame"].integer();
      EXPECT_EQ(e["duel"]["chara_right"].integer(), 8);
    }
  }
}

TEST(Faults, UnreadableDataFoldersLeaveAnEmptyGameThatEscapeEnds) {
  TempDir dir;
  // Files where the folders should be: nothing inside them can be opened,
  // whoever runs the test (permissions would not stop root).
  for (const char* folder : {"gazo", "oto", "csv"}) write_file(dir / folder, "not a folder");
  const ReplayResult r = run_replay(dir.path(), {}, "120 Escape down\n");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.events.back()["frame"].integer(), 120);
  ASSERT_FALSE(r.of("print").empty());
  EXPECT_EQ(r.of("print")[0]["text"].string, "read errer\n");
  EXPECT_TRUE(r.of("sound").empty());
}

TEST(Faults, ButtonFilesOfEveryShapeStillLetTheGameRun) {
  struct Case {
    const char* what;
    std::string bytes;
    bool plays;  // the default buttons work, so the lost game is played
  };
  std::vector<Case> cases;
  for (const int n : {0, 1, 4, 32, 63}) cases.push_back({"short file", std::string(n, '\x07'), true});
  std::string extreme;
  for (int i = 0; i < 16; ++i)
    extreme += i % 2 ? std::string("\xff\xff\xff\x7f", 4) : std::string("\x00\x00\x00\x80", 4);
  cases.push_back({"extreme values", extreme, false});
  cases.push_back({"extreme values and a tail", extreme + "123456", false});
  for (const Case& c : cases) {
    TempDir dir;
    copy_data(dir.path());
    write_file(dir / "configsave.dat", c.bytes);
    const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "1200"}, kLostGame);
    EXPECT_EQ(r.exit_code, 0) << c.what << " " << c.bytes.size();
    if (c.plays) {
      EXPECT_EQ(scene_names(r), kLostGameScenes) << c.bytes.size();
    } else {
      // No button can be pressed: the title stays up and reports each read.
      EXPECT_EQ(scene_names(r), std::vector<std::string>{"title"});
      ASSERT_FALSE(r.of("print").empty());
      EXPECT_EQ(r.of("print")[0]["text"].string, "CheckPad error\n");
    }
  }
}

}  // namespace
}  // namespace kz::test
