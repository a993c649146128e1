// STUB: replaced by the control spine.
#include "control/host_files.h"
bool GetHostDirectory(char *buffer) { buffer[0] = 0; return false; }
// With size 0 nothing is written, because not even the terminating null would fit in the buffer.
bool BuildHostFilePath(char *buffer, size_t size, const char *) { if (size) buffer[0] = 0; return false; }
bool LogIsOpen() { return false; }
void LogPrintf(const char *, ...) {}
void LogClose() {}
void DumpClose() {}
