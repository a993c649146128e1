/*
 * status_names.h - the names of the library's status codes, for messages
 * and summaries.
 */
#ifndef QUINDEL_CAPTURE_STATUS_NAMES_H
#define QUINDEL_CAPTURE_STATUS_NAMES_H

#include <cstdint>
#include <string>

/* "ERR_DUMP_OPEN" for 17; "UNKNOWN" for a code the library does not have. */
const char *StatusName(int32_t status);

/* "(status 17 ERR_DUMP_OPEN)". */
std::string StatusTag(int32_t status);

#endif
