/*
 * Stands in for the kit with functions that note their calls in one shared Fake and answer from
 * its fields. A test sets up input, files and failures through get(), runs the game code, then
 * looks at the calls with of() or count(). Opened files live beside the Fake in g_open_files, and
 * reset() renews both together. Reading keys, the pad, the clock or a file's bytes leaves no
 * record.
 */
#include "kit/fake/fake.h"

#include <algorithm>
#include <initializer_list>

#include "kit/kit.h"
#include "kit/raster.h"

namespace kit::fake {
namespace {

Fake* g_fake = nullptr;

// Each open keeps its own copy of the contents and its own position, so opening one path twice
// gives two independent readers, and later changes to the files map don't reach a file already
// open.
struct OpenFile {
  std::string data;
  size_t pos = 0;
  bool open = false;
};
std::vector<OpenFile> g_open_files;

void record(const char* op, std::initializer_list<double> args, const char* text = "") {
  // With recording off only the note is dropped; callers still hand out handles, advance the clock
  // and open files.
  Fake& f = get();
  if (f.recording) f.calls.push_back(Call{op, std::vector<double>(args), text});
}

bool is_missing(const char* path) {
  const auto& m = get().missing;
  // The null test must come first, as a std::string can't be made from a null pointer. A null path
  // thus counts as missing and its load fails.
  return path == nullptr || std::find(m.begin(), m.end(), std::string(path)) != m.end();
}

}  // namespace

std::vector<Call> Fake::of(const std::string& op) const {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

size_t Fake::count(const std::string& op) const {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.op == op; }));
}

Fake& get() {
  // Made on first use, so a test may set fields without calling reset() before.
  if (g_fake == nullptr) g_fake = new Fake();
  return *g_fake;
}

// References taken from get() earlier dangle after this, so fetch a new one. File handles start
// again from 1.
void reset() {
  delete g_fake;
  g_fake = new Fake();
  g_open_files.clear();
}

}  // namespace kit::fake

namespace kit {

using fake::get;
using fake::record;

void set_window_mode(int windowed) { record("set_window_mode", {double(windowed)}); }
int set_graphics_mode(int width, int height, int colour_bits, int refresh_rate) {
  record("set_graphics_mode", {double(width), double(height), double(colour_bits), double(refresh_rate)});
  return 0;
}
void set_window_title(const char* title) { record("set_window_title", {}, title ? title : ""); }
void set_window_icon(int resource_id) { record("set_window_icon", {double(resource_id)}); }
int init() {
  record("init", {});
  return get().init_fails ? -1 : 0;
}
int set_draw_target_back() {
  record("set_draw_target_back", {});
  return 0;
}
int process_messages() {
  record("process_messages", {});
  return get().window_closed ? 1 : 0;
}
int clear_screen() {
  record("clear_screen", {});
  return 0;
}
int flip_screen() {
  record("flip_screen", {});
  return 0;
}
void end() { record("end", {}); }

// The same packing as the real frame, so colours compare as in the game.
Colour pack_colour(int r, int g, int b) { return rgb_to_565(r, g, b); }
int set_blend_mode(int mode, int param) {
  record("set_blend_mode", {double(mode), double(param)});
  // Only modes 0 and 1 are accepted; another is still recorded but gives -1.
  return mode == 0 || mode == 1 ? 0 : -1;
}
int fill_rect(int x1, int y1, int x2, int y2, Colour colour, int filled) {
  record("fill_rect", {double(x1), double(y1), double(x2), double(y2), double(colour), double(filled)});
  return 0;
}
int draw_image(float x, float y, int graph, int trans) {
  record("draw_image", {x, y, double(graph), double(trans)});
  // Any positive handle passes, whether or not a load gave it out.
  return graph > 0 ? 0 : -1;
}
int draw_rotated(float x, float y, float scale, float angle, int graph, int trans, int mirror) {
  record("draw_rotated", {x, y, scale, angle, double(graph), double(trans), double(mirror)});
  return graph > 0 ? 0 : -1;
}

namespace {
int fake_sheet(const char* op, const char* path, int count, int* handles) {
  record(op, {double(count)}, path ? path : "");
  // A failed load has been recorded by now but uses up no handles, so later sheets keep their
  // numbers.
  if (fake::is_missing(path) || handles == nullptr) return -1;
  // On a fresh fake a sheet of 3 gets 1000, 1001 and 1002, and the next sheet starts at 1003.
  for (int i = 0; i < count; ++i) handles[i] = get().next_graph++;
  return 0;
}
}  // namespace

int load_sheet(const char* path, int count, int, int, int, int, int* handles) {
  return fake_sheet("load_sheet", path, count, handles);
}
int load_sheet_mirrored(const char* path, int count, int, int, int, int, int* handles) {
  return fake_sheet("load_sheet_mirrored", path, count, handles);
}

int load_sound(const char* path, int buffers, int unused) {
  record("load_sound", {double(buffers), double(unused)}, path ? path : "");
  if (fake::is_missing(path)) return -1;
  return get().next_sound++;
}
int set_sound_volume(int volume, int sound) {
  record("set_sound_volume", {double(volume), double(sound)});
  return 0;
}
int play_sound(int sound, int type, int from_top) {
  record("play_sound", {double(sound), double(type), double(from_top)});
  return 0;
}
int stop_sound(int sound) {
  record("stop_sound", {double(sound)});
  return 0;
}

int read_keyboard(std::uint8_t keys[256]) {
  std::copy(std::begin(get().keys), std::end(get().keys), keys);
  return 0;
}
int read_joypad(int pad) { return pad == 1 ? get().pad_mask : 0; }

int clock_ms() { return get().clock; }
void sleep_ms(int ms) {
  record("sleep_ms", {double(ms)});
  get().clock += ms;
}
int random_upto(int n) {
  record("random_upto", {double(n)});
  // The bound n is itself a possible result: with random_value 7, n = 5 gives 5 and n = 10 gives
  // 7.
  return n <= 0 ? 0 : std::min(get().random_value, n);
}

int file_open(const char* path) {
  record("file_open", {}, path ? path : "");
  if (path == nullptr) return 0;
  const auto it = get().files.find(path);
  if (it == get().files.end()) return 0;
  fake::g_open_files.push_back(fake::OpenFile{it->second, 0, true});
  // The handle is the index plus one, which leaves 0 to mean failure: the first file opened gets
  // 1.
  return static_cast<int>(fake::g_open_files.size());
}
int file_getc(int file) {
  if (file <= 0 || file > static_cast<int>(fake::g_open_files.size())) return -1;
  fake::OpenFile& f = fake::g_open_files[static_cast<size_t>(file) - 1];
  if (!f.open || f.pos >= f.data.size()) return -1;
  // Going through unsigned char keeps a 0xFF byte as 255, distinct from the -1 that marks the end.
  return static_cast<unsigned char>(f.data[f.pos++]);
}
int file_close(int file) {
  record("file_close", {double(file)});
  if (file <= 0 || file > static_cast<int>(fake::g_open_files.size())) return -1;
  // The entry is only marked closed, not erased, since erasing it would shift the files behind
  // every later handle.
  fake::g_open_files[static_cast<size_t>(file) - 1].open = false;
  return 0;
}
int screen_print(const char* text) {
  record("screen_print", {}, text ? text : "");
  return 0;
}

}  // namespace kit
