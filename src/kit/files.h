// The files the programs read from outside and the files they write.
//
// Reading: the button file, stage files, pictures, sounds, the controller
// mappings, replay scripts. Each must
// be a regular file. A FIFO, a device, a socket or a folder where one of them
// is expected is no such file at all: it is opened without waiting (a FIFO
// with no writer would otherwise hold the program before its first frame,
// beyond the reach of Escape), found out by its type and refused, so that the
// caller treats it as it treats a missing file, never as an empty one. What is
// read of a file is bounded by what is kept of it.
#pragma once

#include <csignal>
#include <cstddef>
#include <initializer_list>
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

// Reads a whole file, "-" being standard input, but no more than `most`
// bytes: a longer input (an endless pipe on standard input) is refused once
// that much has been read. A named file must be a regular file: a folder, a
// FIFO, a device or a socket is refused without being waited for. False,
// with the reason in *error, for an input that cannot be read.
bool read_input(const std::string& path, std::size_t most, std::string* text, std::string* error);

// Writing. An output is a regular file or a character device (/dev/null, a
// terminal); a FIFO or a socket is no output: its reader may never come, and
// the program would wait for it for ever.

// Opens `path` for writing an output as it goes (a trace): a regular file,
// made when missing and emptied, or a character device. Close-on-exec and in
// blocking mode. -1 for anything else, without waiting, with the reason
// ("not a regular file", "Permission denied", ...) in *why.
int open_output(const std::string& path, std::string* why);

// Every file a program writes whole is made under a fresh, hidden
// name beside its own and renamed into place, so that it is either complete
// or as it was, and whatever was at its name before (a link to a file
// elsewhere, a file with other names too) is replaced, never written
// through.

// A new file beside `path` under a fresh hidden name, created for writing
// (O_EXCL, so that nothing already there is opened, a link included), with
// `mode` as the umask allows. Until place() or after a failure it is removed
// when the value goes, also by the signals that
// remove_temporary_files_on_signals() names.
class NewFile {
 public:
  NewFile(const std::string& path, unsigned mode);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // The descriptor, -1 when the file could not be made (errno says why).
  int fd() const { return fd_; }
  // Writes all of `bytes`; false (errno set) when the disk took less.
  bool write(const std::string& bytes);
  // Closes the descriptor; false (errno set) when the last writes failed.
  bool close();
  // Renames the file over `path`; false, with errno set and the file
  // removed, when it cannot. An open descriptor stays open for more writes.
  bool place();
  // Gives up the descriptor to the caller, who then closes it.
  int release();

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool placed_ = false;
};

// Whom a written file is for.
enum class Audience {
  // As the file it replaces, or as a new file gets by the umask. A
  // character device at the path is written to directly (a replay to
  // /dev/null); a FIFO or a socket there is refused.
  kAsBefore,
  // The player alone (mode 0600), always a new file: records and reports
  // of online matches in the player's own folders.
  kPrivate,
};

// The mode a plain new file gets under the process's umask.
unsigned new_file_mode();

// Makes `bytes` the whole content of the file at `path`. False, with the
// reason naming the file in *error.
bool write_whole_file(const std::string& path, const std::string& bytes, std::string* error,
                      Audience audience = Audience::kAsBefore);

// Makes `signals` remove a file being written (NewFile) before they end the
// program, as they would have. A command takes all four; a program with a
// window leaves SIGINT and SIGTERM to the window's library, which asks it to
// close, so that what it is writing is finished first.
void remove_temporary_files_on_signals(std::initializer_list<int> signals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE});

// Makes a write that cannot be done a failed write, never a signal that ends
// the program with a file cut short or a message unsaid: SIGXFSZ (a file
// grown past the size limit, as under `ulimit -f`) and SIGPIPE (a pipe whose
// reader went away) are ignored, and the write fails with EFBIG or EPIPE.
void fail_writes_instead_of_signals();

}  // namespace kit::files
