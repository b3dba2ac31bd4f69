/*
 * Reads the relay's command line into an Options and builds its usage text, both from one table,
 * kOptions. parse_options looks each argument up with find and calls that entry's read function,
 * which checks the value and stores it straight into the caller's Options. Errors travel back as
 * text, and an empty string means success. The first error stops the reading, so options stored
 * before it stay stored, and an option that is not given leaves its field as the caller had it.
 */
#include "relay/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <set>
#include <string_view>

namespace relay {
namespace {

std::string bad(std::string_view name, const std::string& value, const char* expected) {
  return "bad " + std::string(name) + " '" + value + "': " + expected;
}

// A whole number from low to high into *out; an error, or empty.
std::string whole(std::string_view name, const std::string& value, long low, long high, long* out) {
  // from_chars takes no leading space or plus sign and depends on no locale. Comparing end with
  // the end of the value is what turns down "80x", which would otherwise read as 80. An empty
  // value and one too big for a long come back through ec.
  long v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || v < low || v > high) {
    const std::string expected = "expected " + std::to_string(low) + " to " + std::to_string(high);
    return bad(name, value, expected.c_str());
  }
  *out = v;
  return "";
}

// Goes through a long so that the range is checked before the value is narrowed. The cast loses
// nothing as long as low and high themselves fit an int, and *out is untouched on an error.
std::string whole(std::string_view name, const std::string& value, long low, long high, int* out) {
  long v = 0;
  std::string error = whole(name, value, low, high, &v);
  if (error.empty()) *out = static_cast<int>(v);
  return error;
}

// Only numeric addresses pass; a host name such as "localhost" does not, for inet_pton looks
// nothing up. The 16 bytes are the size of an IPv6 address, the larger of the two.
bool is_address(const std::string& text) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// Each option once: its name, what the usage calls its value (nothing for
// a switch), and how it reads the value into the options, giving an error
// or nothing.
struct Option {
  std::string_view name;
  std::string_view value;
  // Plain function pointers, so the lambdas below must capture nothing; that also lets the table
  // be constexpr.
  std::string (*read)(std::string_view name, const std::string& value, Options* out);
};

// The order here is the order in the usage text. A new option needs only its entry: an empty
// second field makes it a switch that takes no value from the command line.
constexpr Option kOptions[] = {
    {"--bind", "ADDR",
     [](std::string_view name, const std::string& value, Options* out) -> std::string {
       if (!is_address(value)) return bad(name, value, "expected an IPv4 or IPv6 address");
       out->server.bind = value;
       return "";
     }},
    {"--port", "N",
     [](std::string_view name, const std::string& value, Options* out) {
       return whole(name, value, 0, 65535, &out->server.port);
     }},
    {"--site", "DIR",
     [](std::string_view name, const std::string& value, Options* out) -> std::string {
       if (value.empty()) return bad(name, value, "expected a folder");
       out->site = value;
       return "";
     }},
    {"--data", "DIR",
     [](std::string_view name, const std::string& value, Options* out) -> std::string {
       if (value.empty()) return bad(name, value, "expected a folder");
       out->data = value;
       return "";
     }},
    {"--max-rooms", "N",
     [](std::string_view name, const std::string& value, Options* out) {
       return whole(name, value, 1, 1'000'000, &out->server.limits.max_rooms);
     }},
    {"--max-connections", "N",
     [](std::string_view name, const std::string& value, Options* out) {
       return whole(name, value, 1, 1'000'000, &out->server.max_connections);
     }},
    {"--per-address", "N",
     [](std::string_view name, const std::string& value, Options* out) {
       return whole(name, value, 1, 1'000'000, &out->server.per_address);
     }},
    {"--connect-rate", "N",
     [](std::string_view name, const std::string& value, Options* out) {
       return whole(name, value, 1, 1'000'000, &out->server.connects_per_minute);
     }},
    {"--wrong-codes", "N",
     [](std::string_view name, const std::string& value, Options* out) {
       return whole(name, value, 1, 1'000'000, &out->server.limits.wrong_codes_per_hour);
     }},
    {"--match-minutes", "N",
     [](std::string_view name, const std::string& value, Options* out) {
       long minutes = 0;
       std::string error = whole(name, value, 1, 24 * 60, &minutes);
       // Kept as a count of frames, rounded down, since the match is limited by frame number and
       // not by the wall clock.
       if (error.empty()) out->server.limits.max_frames = minutes * 60'000 / proto::kFrameMs;
       return error;
     }},
    {"--lead-ms", "N",
     [](std::string_view name, const std::string& value, Options* out) {
       long ms = 0;
       std::string error = whole(name, value, 100, 3'600'000, &ms);
       if (error.empty()) out->server.limits.lead = Millis(ms);
       return error;
     }},
    {"--code-prefix", "C",
     [](std::string_view name, const std::string& value, Options* out) -> std::string {
       // As the codes are written: in upper case.
       if (value.size() != 1 || proto::kCodeAlphabet.find(value[0]) == std::string_view::npos) {
         const std::string expected = "expected one character of " + std::string(proto::kCodeAlphabet);
         return bad(name, value, expected.c_str());
       }
       out->server.limits.code_prefix = value[0];
       return "";
     }},
    {"--impair", "LIST",
     [](std::string_view name, const std::string& value, Options* out) -> std::string {
       std::string error;
       out->server.impair = parse_impairment(value, &error);
       // The parser's own message says what is wrong with the list, so only the option's name is
       // put before it.
       if (!out->server.impair) return std::string(name) + ": " + error;
       return "";
     }},
    {"--help", "",
     [](std::string_view, const std::string&, Options* out) -> std::string {
       out->help = true;
       return "";
     }},
    {"--version", "",
     [](std::string_view, const std::string&, Options* out) -> std::string {
       out->version = true;
       return "";
     }},
};

// The result points into kOptions, which lives as long as the program; null means that no option
// has that exact name.
const Option* find(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

}  // namespace

std::string usage() {
  // The options in brackets, as many on a line as fit in 80 columns, the
  // lines after the first under the first option.
  const std::string head = "usage: kazanami-relay";
  std::string text = head;
  std::size_t line = head.size();
  for (const Option& option : kOptions) {
    std::string item = "[" + std::string(option.name);
    if (!option.value.empty()) item += " " + std::string(option.value);
    item += "]";
    // The 1 is the space before the item. The head is 21 characters, and the first four items
    // bring the line to 35, 46, 59 and 72. "[--max-rooms N]" would make it 72 + 1 + 15 = 88, so it
    // opens the second line.
    if (line + 1 + item.size() > 80) {
      text += "\n" + std::string(head.size(), ' ');
      line = head.size();
    }
    text += " " + item;
    line += 1 + item.size();
  }
  return text + "\n";
}

std::string parse_options(int argc, const char* const* argv, Options* out) {
  std::set<std::string> given;
  for (int i = 1; i < argc; ++i) {
    // The string_view makes this a comparison of text; two char pointers would compare addresses.
    const std::string arg = argv[i] == std::string_view("-h") ? "--help" : argv[i];
    const Option* option = find(arg);
    // Switches are done with before the check for repeats, so giving one twice is no error.
    if (option != nullptr && option->value.empty()) {
      option->read(option->name, "", out);
      continue;
    }
    if (i + 1 >= argc) return "missing value after " + arg;
    // The next argument is the value whatever it looks like: "--port -1" hands "-1" to whole,
    // which turns it down by its range.
    const std::string value = argv[++i];
    if (!given.insert(arg).second) return arg + " given twice";
    if (option == nullptr) return "unknown option " + arg;
    if (std::string error = option->read(option->name, value, out); !error.empty()) return error;
  }
  return "";
}

}  // namespace relay
