#include "engine/scene.h"

#include <cctype>
#include <climits>

#include "engine/game.h"
#include "engine/loop.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "kit/kit.h"
#include "resources/resources.h"

namespace kz {

Scene g_scenes[kSceneCount];

void init_scenes() {
  const kit::Colour black = kit::pack_colour(0, 0, 0);
  g_scenes[kSceneTitle] = Scene{"title", static_cast<std::int32_t>(black), 0, 0, 16, 12};
  g_scenes[kSceneMain] = Scene{"main", static_cast<std::int32_t>(black), 1, -1, 16, 12};
  g_scenes[kSceneResult] = Scene{"result", static_cast<std::int32_t>(black), 1, -1, 16, 12};
  g_scenes[kSceneStaff] = Scene{"staff", static_cast<std::int32_t>(black), 2, -1, 16, 12};
}

const Scene& current_scene() {
  static const Scene kNone{"", 0, -1, -1, 0, 0};
  if (g_scene < 0 || g_scene >= kSceneCount) return kNone;
  return g_scenes[g_scene];
}

std::int32_t cell_to_int(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<std::int32_t>(value);
}

namespace {

constexpr size_t kCellMax = 16;

// Reads one cell: up to 16 bytes, ended early by ',' or '\n'. The end of the
// file reads as the byte 0xFF, like any other character.
std::string read_cell(int file) {
  std::string cell;
  while (cell.size() < kCellMax) {
    const int c = kit::file_getc(file);
    const char ch = static_cast<char>(static_cast<unsigned char>(c < 0 ? 0xFF : c));
    if (ch == ',' || ch == '\n') break;
    cell.push_back(ch);
  }
  return cell;
}

}  // namespace

void create_object(const std::string& type_name, double x, double y) {
  for (C_obj* obj : current_game().create_objects(type_name, x, y)) add_object(obj);
}

void load_stage() {
  if (g_scene < 0 || g_scene >= kSceneCount) return;
  const Scene& s = g_scenes[g_scene];
  const std::string path = "./csv/" + s.name + ".csv";
  const int file = kit::file_open(path.c_str());
  if (file == 0) {
    kit::screen_print("read errer\n");
    return;
  }
  for (int row = 0; row < s.rows; ++row) {
    for (int column = 0; column < s.columns; ++column) {
      const std::string cell = read_cell(file);
      std::int32_t value = cell_to_int(cell);
      if (value == 0 && cell != "0") {
        const size_t colon = cell.find(':');
        value = colon == std::string::npos ? 0 : cell_to_int(cell.substr(colon + 1));
        create_object(cell.substr(0, colon), (column + 0.5) * 32, (row + 0.5) * 32);
      }
      if (row < kGridMax && column < kGridMax) g_map.tiles[row][column] = value;
    }
  }
  kit::file_close(file);

  g_bgm = -1;
  if (s.music >= 0 && s.music < kMusicEntries) {
    g_bgm = g_music_table[s.music];
    kit::set_sound_volume(100, g_bgm);
    kit::play_sound(g_bgm, kit::kPlayLoop, 1);
  }
}

void stop_bgm() {
  if (g_bgm != -1) kit::stop_sound(g_bgm);
}

}  // namespace kz
