/*
 * c_records_check.c - quindel.h as a C11 host on 32-bit x86 compiles it:
 * the header's _Static_asserts check the host records' layout (offsets and
 * sizes of OpenParams, StartParams and DynamicConfig). Nothing is linked
 * from here; the build fails if the layout is not the one the library reads.
 */
#include <stddef.h>

#include "quindel.h"

#if !defined(__i386__)
#error "the record layouts are checked for 32-bit x86"
#endif

/* One use of each record, so that the object is not empty. */
size_t QuindelCRecordsSize(void) {
  return sizeof(OpenParams) + sizeof(StartParams) + sizeof(DynamicConfig);
}
