// Running the host program as a user does, and reading what it wrote: its
// JSON summary, its CSV series, and its MPEG audio (decoded with libmpg123).
#ifndef QUINDEL_TESTS_HOST_TEST_SUPPORT_H
#define QUINDEL_TESTS_HOST_TEST_SUPPORT_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CommandResult {
  int exitCode = -1; // -1: did not end in time
  std::string out, err;
};

/* Starts argv with standard output and error going to the two files. */
pid_t SpawnCommand(const std::vector<std::string> &argv, const std::string &outPath,
                   const std::string &errPath);
/* Waits for the process at most timeoutMs: its exit code, or -1 (killed). */
int WaitCommand(pid_t pid, int timeoutMs);
/* Runs argv to its end (at most timeoutMs). */
CommandResult RunCommand(const std::vector<std::string> &argv, int timeoutMs = 60000);

/* Runs argv with standard error on a pseudo-terminal of that many columns
 * and standard output into outPath: what the terminal received. */
std::string RunInTerminal(const std::vector<std::string> &argv, int columns,
                          const std::string &outPath, int *exitCode);

std::string ReadFile(const std::string &path);
/* A scratch folder of the test's own. */
std::string ScratchDir(const std::string &name);

/* The number of the JSON object's key, if it has one that is a number. */
std::optional<double> JsonNumber(const std::string &json, const std::string &key);
bool JsonBool(const std::string &json, const std::string &key);

struct Mp2Audio {
  bool ok = false;
  int64_t frames = 0; // MPEG frames in the file
  int channels = 0;
  std::vector<int16_t> samples; // interleaved
};
Mp2Audio DecodeMp2(const std::string &path);

/* The rows of a CSV file after its header, split at commas. */
std::vector<std::vector<std::string>> ReadCsv(const std::string &path);

#endif
