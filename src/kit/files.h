// Reading the files the programs take from outside: the button file, stage
// files, pictures, sounds, the controller mappings, replay scripts. Each must
// be a regular file. A FIFO, a device, a socket or a folder where one of them
// is expected is no such file at all: it is opened without waiting (a FIFO
// with no writer would otherwise hold the program before its first frame,
// beyond the reach of Escape), found out by its type and refused, so that the
// caller treats it as it treats a missing file, never as an empty one. What is
// read of a file is bounded by what is kept of it.
#pragma once

#include <cstddef>
#include <string>

namespace kit::files {

// Opens `path` for reading when it is a regular file (following links): the
// descriptor, close-on-exec and in blocking mode. -1 for anything else, with
// the reason ("No such file or directory", "not a regular file", ...) in
// *why when it is given.
int open_regular(const std::string& path, std::string* why = nullptr);

enum class Read { kOk, kUnreadable, kTooLarge };

// Reads the whole of the regular file at `path` into *out when it holds at
// most `most` bytes. kUnreadable for what open_regular refuses and for a
// failed read, kTooLarge for a larger file, of which no more than `most` + 1
// bytes are read (its size is known before). Either way *out is left empty
// and *why says what was wrong. `Bytes` is std::string or a vector of bytes.
template <class Bytes>
Read read_regular(const std::string& path, std::size_t most, Bytes* out, std::string* why);

// Reads from `fd` until its end or until more than `most` bytes have come:
// false (with the reason in *why) for a failed read or for too many bytes,
// of which *out then holds `most` + 1.
template <class Bytes>
bool read_up_to(int fd, std::size_t most, Bytes* out, std::string* why);

}  // namespace kit::files
