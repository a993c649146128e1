// Support for the host program's tests (see host_test_support.h).
#include "host_test_support.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <mpg123.h>

/* In a forked child: runs argv (argv[0] a path), or ends the child with 127. */
[[noreturn]] static void ExecCommand(const std::vector<std::string> &argv) {
  // The pointers refer to argv's own strings, so argv must stay alive until execv replaces the
  // process.
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  // execv finds the end of the list by this null pointer.
  args.push_back(nullptr);
  execv(args[0], args.data());
  // _exit skips the exit handlers and stdio buffers copied from the parent by fork; exit could
  // write the parent's pending output a second time.
  _exit(127);
}

pid_t SpawnCommand(const std::vector<std::string> &argv, const std::string &outPath,
                   const std::string &errPath) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    ExecCommand(argv);
  }
  return pid;
}

int WaitCommand(pid_t pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the loop polls every 10 ms
  // until it ends or time runs out.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // This wait blocks until the kill has taken effect and reaps the child, leaving no zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Death by a signal is reported as a shell does: signal 11 gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CommandResult RunCommand(const std::vector<std::string> &argv, int timeoutMs) {
  // Made once per process, since ScratchDir empties the folder and a second call would delete
  // earlier runs' files. The counter gives each run its own pair, run1.out and run1.err first.
  static const std::string dir = ScratchDir("commands");
  static int count = 0;
  const std::string base = dir + "/run" + std::to_string(++count);
  CommandResult r;
  r.exitCode = WaitCommand(SpawnCommand(argv, base + ".out", base + ".err"), timeoutMs);
  r.out = ReadFile(base + ".out");
  r.err = ReadFile(base + ".err");
  return r;
}

std::string RunInTerminal(const std::vector<std::string> &argv, int columns,
                          const std::string &outPath, int *exitCode) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  *exitCode = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
    return "";
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    // Only a session leader without a controlling terminal can take one, so setsid must come
    // before TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    ExecCommand(argv);
  }
  // While the parent holds the slave open, reading the master would block forever after the child
  // ends.
  close(slave);
  std::string seen;
  char buffer[4096];
  for (;;) {
    // Reading goes on while the child runs, so it can't stall on a full terminal buffer; its exit
    // status is collected afterwards.
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0)
      break; // EIO once the child has closed its end
    seen.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  *exitCode = WaitCommand(pid, 60000);
  return seen;
}

// A file that can't be opened reads as an empty string.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ScratchDir(const std::string &name) {
  const char *tmp = std::getenv("TMPDIR");
  // The process id keeps test programs running at once apart, as in
  // /tmp/quindel-host-1234-commands. An empty TMPDIR counts as unset.
  const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/quindel-host-" +
                          std::to_string(getpid()) + "-" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::optional<double> JsonNumber(const std::string &json, const std::string &key) {
  // The quotes and colon make the match whole: key "frames" doesn't find "frames_silent":.
  const std::string field = "\"" + key + "\":";
  const size_t at = json.find(field);
  if (at == std::string::npos)
    return std::nullopt;
  const char *start = json.c_str() + at + field.size();
  char *end = nullptr;
  const double value = std::strtod(start, &end);
  // strtod consumed nothing, as with null, true or a quoted string.
  if (end == start)
    return std::nullopt;
  return value;
}

bool JsonBool(const std::string &json, const std::string &key) {
  // A missing key and a false value both give false.
  return json.find("\"" + key + "\":true") != std::string::npos;
}

Mp2Audio DecodeMp2(const std::string &path) {
  Mp2Audio a;
  mpg123_init();
  int error = 0;
  mpg123_handle *h = mpg123_new(nullptr, &error);
  if (!h)
    return a;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open(h, path.c_str()) == MPG123_OK) {
    long rate = 0;
    int encoding = 0;
    mpg123_getformat(h, &rate, &a.channels, &encoding);
    unsigned char buffer[16384];
    size_t done = 0;
    int result = MPG123_OK;
    // The last read can deliver bytes together with a result other than MPG123_OK, so done > 0
    // lets the body store them before it breaks out.
    while ((result = mpg123_read(h, buffer, sizeof buffer, &done)) == MPG123_OK ||
           result == MPG123_NEW_FORMAT || done > 0) {
      const int16_t *s = reinterpret_cast<const int16_t *>(buffer);
      // done counts bytes and a sample has two: a full buffer of 16384 bytes adds 8192 samples,
      // all channels together.
      a.samples.insert(a.samples.end(), s, s + done / 2);
      if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
        break;
    }
    // After a decoding error the samples gathered so far stay, but ok is false.
    a.ok = result == MPG123_DONE;
    // The scan walks the whole file, so the frame count is exact rather than an estimate.
    mpg123_scan(h);
    a.frames = mpg123_framelength(h);
    mpg123_close(h);
  }
  mpg123_delete(h);
  return a;
}

std::vector<std::vector<std::string>> ReadCsv(const std::string &path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(ReadFile(path));
  std::string line;
  std::getline(in, line); // the header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream l(line);
    while (std::getline(l, cell, ','))
      cells.push_back(cell);
    // getline yields no cell after a final comma: "1,2," gives two cells, and this adds the empty
    // third.
    if (!line.empty() && line.back() == ',')
      cells.push_back("");
    rows.push_back(cells);
  }
  return rows;
}
