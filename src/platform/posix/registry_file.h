/*
 * registry_file.h - the settings file of the POSIX platform: a registry
 * script as the Windows registry editor exports and imports it.
 *
 * The platform's registry below HKEY_LOCAL_MACHINE is one such file, read
 * whole when a key is opened. The file is outside input: whatever it holds,
 * the reader skips what it cannot use and never reads or writes past a
 * buffer. What it accepts:
 *  - an optional byte-order mark: UTF-16LE (FF FE, regedit's and Wine's
 *    default export), decoded to UTF-8, or UTF-8 (EF BB BF), skipped;
 *  - as first non-blank line the header "Windows Registry Editor Version
 *    5.00" or "REGEDIT4"; without it the file holds no keys at all;
 *  - lines ending in LF or CRLF; blank lines; comment lines starting with
 *    ';' (after optional blanks);
 *  - key sections "[HKEY_LOCAL_MACHINE\path]". Key paths compare whole and
 *    case-insensitively (ASCII). Sections of the same key merge; sections
 *    under other roots are ignored. A section of a subkey makes its parent
 *    keys exist too (without values), as importing the file would create
 *    them; a section whose path is only a prefix of another name (Vantre
 *    for Vantrel) is another key. A deletion section "[-HKEY_...\path]" is
 *    honoured in file order: it removes the key and its subkeys read so far;
 *  - values in the current section: "Name"= or @= (the default value, name
 *    ""), then "text" (REG_SZ: the bytes and a terminating NUL; escapes \\
 *    and \"), dword:1 to 8 hex digits (REG_DWORD, 4 bytes little-endian),
 *    hex:bytes (REG_BINARY), hex(N):bytes (type N, in hex), or - (deletes
 *    the value). Bytes are 1 or 2 hex digits separated by commas; a hex
 *    line ending in a backslash continues on the next line. Value names
 *    compare case-insensitively; a later value of the same name replaces
 *    the earlier one. Data is kept as written (hex(2) and hex(7) of a
 *    Version 5.00 file thus stay UTF-16LE bytes).
 * Skipped, with the rest of the file still read: a line that is none of
 * these; a value with a bad hex digit, a bad escape or trailing junk; a
 * section line without its closing bracket (the values after it, up to the
 * next section, belong to no key); a logical line longer than
 * kMaxLineChars; data longer than kMaxValueBytes; values of a key beyond
 * kMaxValues. A file longer than kMaxFileBytes is not read.
 */
#ifndef QUINDEL_PLATFORM_POSIX_REGISTRY_FILE_H
#define QUINDEL_PLATFORM_POSIX_REGISTRY_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

constexpr size_t kMaxFileBytes = 16u << 20;
constexpr size_t kMaxLineChars = 256u << 10;
constexpr size_t kMaxValueBytes = 64u << 10;
constexpr size_t kMaxValues = 1024;

// The environment variable naming the settings file, and the file used
// when it is unset or empty.
constexpr const char *kRegistryPathVariable = "QUINDEL_REGISTRY";
constexpr const char *kDefaultRegistryPath = "/etc/quindel/registry.reg";

struct RegValue {
  std::string name;          // as written; compared case-insensitively
  uint32_t type = 0;         // REG_* type
  std::vector<uint8_t> data; // the value's bytes
};

// A line the reader skipped: its number (from 1) and its first 200 bytes.
struct SkippedLine {
  size_t number = 0;
  std::string text;
};

// The values of the key subKey (a path below HKEY_LOCAL_MACHINE, "" for the
// root itself) in the script `file` (the file's bytes). True when the
// script is valid and the key exists in it. With skipped, the lines after
// the header that were skipped: lines of no script form, section lines
// without their bracket, and the key's own value lines that are malformed.
bool ParseRegistryScript(std::string_view file, std::string_view subKey,
                         std::vector<RegValue> *values,
                         std::vector<SkippedLine> *skipped = nullptr);

// The text of a script's bytes: UTF-16LE with its mark decoded to UTF-8
// into *storage, a UTF-8 mark skipped, anything else as it is.
std::string_view DecodeScriptText(std::string_view file, std::string *storage);

// The whole file at path; false when it cannot be opened or read, or is
// longer than kMaxFileBytes.
bool ReadRegistryFile(const char *path, std::string *bytes);

// The settings file's path: $QUINDEL_REGISTRY, else kDefaultRegistryPath.
const char *RegistryFilePath();

} // namespace plat

#endif
