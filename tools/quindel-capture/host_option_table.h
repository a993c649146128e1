/*
 * host_option_table.h - every option of quindel-capture in one table: its
 * long name, its short name, whether it takes a value, and the function
 * that checks the value and keeps it in HostOptions.
 *
 * To add an option: a field in HostOptions (host_options.h), a row in
 * host_option_table.cpp, a line in host_usage.cpp. The parser
 * (host_options.cpp) builds getopt_long's tables from this one, so short
 * groups ("-qo FILE"), attached values ("-oFILE", "--seconds=5"),
 * unambiguous prefixes ("--sec 5") and "--" work for every row.
 */
#ifndef QUINDEL_CAPTURE_HOST_OPTION_TABLE_H
#define QUINDEL_CAPTURE_HOST_OPTION_TABLE_H

#include <string>

#include "host_options.h"

/* Checks and keeps an option's value (empty for an option without one);
 * false with *error set to the one-line message when it is refused. */
using ApplyOption = bool (*)(const std::string &value, HostOptions *options, std::string *error);

enum class OptionArgument { kNone, kRequired, kOptional };

struct OptionSpec {
  const char *name;        // the long name, without "--"
  char shortName;          // or 0
  OptionArgument argument; // kOptional: only as "--name=VALUE"
  ApplyOption apply;
};

/* The rows, and how many there are. */
const OptionSpec *HostOptionTable(int *count);

#endif
