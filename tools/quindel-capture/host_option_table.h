/*
 * host_option_table.h - every option of quindel-capture in one table: its
 * long name, its short name, whether it takes a value, the function that
 * checks the value and keeps it in HostOptions, and what the help text, the
 * manual page and the bash completion say of it.
 *
 * To add an option: a field in HostOptions (host_options.h) and a row in
 * host_option_table.cpp. The parser (host_options.cpp) builds getopt_long's
 * tables from the rows, so short groups ("-qo FILE"), attached values
 * ("-oFILE", "--seconds=5"), unambiguous prefixes ("--sec 5") and "--" work
 * for every row; --help (host_usage.cpp), the manual page and the
 * completion (docs/) are written from the same rows.
 */
#ifndef QUINDEL_CAPTURE_HOST_OPTION_TABLE_H
#define QUINDEL_CAPTURE_HOST_OPTION_TABLE_H

#include <string>
#include <vector>

#include "host_options.h"

/* Checks and keeps an option's value (empty for an option without one);
 * false with *error set to the one-line message when it is refused. */
using ApplyOption = bool (*)(const std::string &value, HostOptions *options, std::string *error);

enum class OptionArgument { kNone, kRequired, kOptional };

/* What the completion offers for an option's value. */
enum class OptionValues {
  kNothing,      // a number or a free text: nothing to offer
  kFile,         // a path
  kWords,        // the words of OptionSpec::words
  kSettingNames, // "NAME=" for each setting (host_settings.h)
};

struct OptionSpec {
  const char *name;        // the long name, without "--"
  char shortName;          // or 0
  OptionArgument argument; // kOptional: only as "--name=VALUE"
  ApplyOption apply;
  const char *section;   // the heading it is listed under ("Capture")
  const char *valueName; // the value as the help shows it ("N", "PATH"), or ""
  const char *help;      // what it does: one paragraph, wrapped where it is shown
  OptionValues values = OptionValues::kNothing;
  const char *words = ""; // kWords: the values, separated by spaces
};

/* The rows, and how many there are. */
const OptionSpec *HostOptionTable(int *count);

/* "-o, --output PATH", "--log[=PATH]". */
std::string OptionSynopsis(const OptionSpec &spec);

/* The help's prose around the options: the description first (untitled),
 * then titled sections. In a text, "\n" parts paragraphs, and a paragraph
 * "TERM\tWHAT" is a term and what it is. */
struct HelpSection {
  std::string title;
  std::string text;
};
std::vector<HelpSection> HostHelpProse();

/* text's words in lines of at most width columns, the lines after the
 * first indented by indent; the first starts at column firstColumn. */
std::string WrapText(const std::string &text, int indent, int width, int firstColumn);

#endif
