/*
 * output_files.h - the files a run writes, checked before the capture and
 * tidied after it.
 *
 * Before: every output path (-o, --dump, --report, --sync-csv, the log)
 * must name a file that can be created or written: its folder exists and
 * is writable, and the path is no folder. No two of them may name the
 * same file by any path (the same device and inode for files that exist;
 * the same folder, by device and inode, and the same name for those that
 * do not yet). A failed check is a usage error, before anything is
 * created.
 *
 * After: a stream or dump file that this run created and left empty (a
 * start that failed, a Ctrl-C before the first frame) is removed, so that
 * no 0-byte file is left behind; only regular files are removed.
 */
#ifndef QUINDEL_CAPTURE_OUTPUT_FILES_H
#define QUINDEL_CAPTURE_OUTPUT_FILES_H

#include <string>
#include <vector>

struct OutputPath {
  const char *option; // "-o", "--dump", ...
  std::string path;
};

/* False with the one-line message when a path cannot be written or two
 * name the same file. Empty paths are not outputs. */
bool CheckOutputPaths(const std::vector<OutputPath> &outputs, std::string *error);

/* "-o -": the stream goes to standard output (and the summary to standard
 * error); "-" is then no file to check or tidy. */
inline bool IsStandardOutput(const std::string &path) {
  return path == "-";
}

/* True for an empty regular file: one that was so before the run is left. */
bool IsEmptyFile(const std::string &path);
/* Removes path if it is an empty regular file; true when it did. */
bool RemoveIfEmpty(const std::string &path);

/* Why writing to path most likely failed, for a file written by the
 * library (which keeps no error code): "No space left on device" when its
 * file system is full, "the file has been removed", or "a write failed". */
std::string WriteFailureCause(const std::string &path);

#endif
