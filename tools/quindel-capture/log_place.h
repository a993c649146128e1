/*
 * log_place.h - where the diagnostic log of a run goes.
 *
 * The library writes "AudioErr.txt" into its host folder, which is the
 * executable's: for an installed command that is lib/quindel/ of the
 * prefix, where an ordinary user cannot write, and where two runs at the
 * same time would write one file. So a run that writes the log gives the
 * library a host folder of its own: a private folder (".quindel-capture-",
 * the run's process id, "-" and six characters) made beside the log's
 * final place, holding links to the silent-frame files of the real host
 * folder. A run that was killed (SIGKILL) leaves its folder behind: the
 * next run that makes one in the same place removes those of this user
 * whose run has ended and that hold nothing but the links and a log. The platform takes the
 * folder from the environment (QUINDEL_HOST_DIR, read by
 * PlatGetModuleFileName) or, in the simulation build, from the simulated
 * platform. At the end the log is moved to its place and the private
 * folder removed.
 *
 * The log's place: --log=PATH, else "AudioErr.txt" beside -o, else in the
 * current folder. PATH is replaced if it exists; the default place is
 * replaced only if nothing else wrote it while the run went on (another
 * run's log there is kept, and this run's becomes "AudioErr-2.txt", -3 and
 * so on). An empty log (a start that failed, a Ctrl-C before the first
 * line) is not kept.
 */
#ifndef QUINDEL_CAPTURE_LOG_PLACE_H
#define QUINDEL_CAPTURE_LOG_PLACE_H

#include <string>

#include "host_paths.h"

/* "AudioErr.txt" in the folder of output, or in the current folder. */
std::string DefaultLogPath(const std::string &output);

struct LogPlace {
  std::string path;    // where the log goes
  bool chosen = false; // --log=PATH: replaced whatever is there
  std::string folder;  // the run's host folder, while it exists
  FileStamp before;    // what was at path when the run began
};

/* Makes the run's host folder beside place->path, with copies of the
 * silent-frame files of hostFolder. False with *error when it cannot. */
bool PrepareLogFolder(LogPlace *place, const std::string &hostFolder, std::string *error);

/* Moves the log to its place and removes the run's folder. True with the
 * log's final path in *written; false with *note saying why there is none. */
bool FinishLog(LogPlace *place, std::string *written, std::string *note);

#endif
