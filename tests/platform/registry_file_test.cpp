// The settings file as outside input: a table of broken and tricky files,
// each opened and queried through the registry calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/settings.h"
#include "platform/platform.h"
#include "registry_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds hand-written registry files to the platform's reader and compares what comes back with a
// fixed expectation. Cases() builds the table, with small helpers making the expected bytes and
// the long or re-encoded inputs. The one test loop writes a case's file, opens its key, runs its
// queries in order and closes the key before the next case overwrites the same file. A case that
// expects the open to fail carries no queries, since there is no key to ask.
struct Query {
  const char *name;
  uint32_t bufferSize; // what the caller offers
  int32_t result;
  uint32_t size; // *size afterwards (when found)
  uint32_t type; // reported type (when found)
  Bytes data;    // bytes copied (when successful)
};

// The file is held as raw bytes in a std::string because some cases contain NUL bytes, which a C
// string could not carry. Queries run only when openResult is kOk.
struct FileCase {
  const char *title;
  std::string file;
  // Path without its root name; the sections inside the file spell the root out as
  // HKEY_LOCAL_MACHINE.
  const char *key;
  int32_t openResult;
  std::vector<Query> queries;
};

constexpr int32_t kOk = PLAT_ERROR_SUCCESS;
// Serves two expectations: an open that finds no key, and a query that finds no value in an open
// key.
constexpr int32_t kNotFound = PLAT_ERROR_FILE_NOT_FOUND;
constexpr int32_t kMoreData = PLAT_ERROR_MORE_DATA;

// The data is the number's bytes, lowest first: 0xDEADBEEF is expected as EF BE AD DE. The caller
// offers exactly the 4 bytes needed.
Query Dword(const char *name, uint32_t v) {
  return {name,
          4,
          kOk,
          4,
          PLAT_REG_DWORD,
          {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
           static_cast<uint8_t>(v >> 24)}};
}
// The zero size and type are placeholders: the loop leaves a not-found query before it compares
// them.
Query Missing(const char *name) {
  return {name, 4, kNotFound, 0, 0, {}};
}

// Little-endian UTF-16: the mark FF FE, then each character followed by a zero byte, so "A"
// becomes 41 00. This widening is right only for ASCII input.
std::string Utf16(const std::string &ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// A hex value of n bytes, 25 bytes per line with continuations, as regedit
// writes long values.
std::string LongHex(const char *name, size_t n) {
  std::string s = std::string("\"") + name + "\"=hex:";
  for (size_t i = 0; i < n; ++i) {
    char b[4];
    // Two digits and the terminator need 3 of the 4 bytes; the mask keeps the value to two digits,
    // so byte 256 is written as 00 again.
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(i & 0xFF));
    s += b;
    // The break falls after indexes 24, 49, 74 and so on. The last byte gets neither comma nor
    // backslash, even at such an index, so the value ends there and the next line is read on its
    // own.
    if (i + 1 < n)
      s += (i % 25 == 24) ? ",\\\r\n  " : ",";
  }
  return s + "\r\n";
}

// The same byte sequence LongHex writes, so a value of n bytes can be compared whole. The two must
// change together.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(i & 0xFF);
  return b;
}

// Most cases vary one thing against a well-formed file. Where a bad line must be skipped, a good
// value such as "After" or "Ok" usually follows it, to show that reading went on. The duplicate
// case shows the merge: A, B and C start at 1, the second section sets "a" to 2 and deletes B, so
// A reads 2, B is missing and C is still 1, while the 9 under another key has no effect.
std::vector<FileCase> Cases() {
  const std::string H = kHeader, K = kSection;
  // A NUL inside a literal would end it when it is appended as a C string, so the byte is added as
  // a one-character std::string.
  std::string B(1, '\0');
  // Reported type and length are independent: "Five" is hex(4), so it is a DWORD, yet it holds 5
  // bytes and a 4-byte buffer gets kMoreData with size 5. "Big" checks the same edge at 60000
  // bytes, where a buffer of 59999 is one short and must receive nothing.
  return {
      {"missing header", K + "\"A\"=dword:00000001\r\n", kKey, kNotFound, {}},
      {"wrong header",
       "Windows Registry Editor Version 4.00\r\n" + K + "\"A\"=dword:1\r\n",
       kKey,
       kNotFound,
       {}},
      {"header not first", K + H + K + "\"A\"=dword:1\r\n", kKey, kNotFound, {}},
      {"empty file", "", kKey, kNotFound, {}},
      {"header only", H, kKey, kNotFound, {}},
      {"REGEDIT4 with LF ends",
       "REGEDIT4\n\n" + K.substr(0, K.size() - 2) + "\n\"A\"=dword:0000000a\n",
       kKey,
       kOk,
       {Dword("A", 10)}},
      {"key absent",
       H + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"A\"=dword:1\r\n",
       kKey,
       kNotFound,
       {}},
      {"same path under another root",
       H + "[HKEY_CURRENT_USER\\" QUINDEL_DEFAULT_SETTINGS_KEY "]\r\n",
       kKey,
       kNotFound,
       {}},
      {"root name with a suffix",
       H + "[HKEY_LOCAL_MACHINEX\\" QUINDEL_DEFAULT_SETTINGS_KEY "]\r\n",
       kKey,
       kNotFound,
       {}},
      {"section name longer than the key",
       H + "[HKEY_LOCAL_MACHINE\\" QUINDEL_DEFAULT_SETTINGS_KEY "X]\r\n\"A\"=dword:1\r\n",
       kKey,
       kNotFound,
       {}},
      {"key asked is a string prefix of a section",
       H + K + "\"A\"=dword:1\r\n",
       "SOFTWARE\\Tessaro\\Vantre",
       kNotFound,
       {}},
      {"subkey section makes its parent exist, without values",
       H + "[HKEY_LOCAL_MACHINE\\" QUINDEL_DEFAULT_SETTINGS_KEY "\\Sub]\r\n\"A\"=dword:1\r\n",
       kKey,
       kOk,
       {Missing("A")}},
      {"key and value names ignore case",
       H + "[hkey_local_machine\\software\\TESSARO\\vantrel]\r\n\"PlayPcm\"=dword:00000002\r\n",
       kKey,
       kOk,
       {Dword("PLAYPCM", 2), Dword("playpcm", 2)}},
      {"values of each type",
       H + K +
           "\"D\"=dword:DEADbeef\r\n"
           "\"B\"=hex:14,00,00,00\r\n"
           "\"E\"=hex(2):25,00,00,00\r\n"
           "\"Q\"=hex(b):01,02,03,04,05,06,07,08\r\n"
           "\"N\"=hex(0):\r\n"
           "\"Z\"=hex:\r\n"
           "\"S\"=\"a\\\\b\\\"c\"\r\n"
           "\"Empty\"=\"\"\r\n"
           "@=dword:00000007\r\n",
       kKey,
       kOk,
       {Dword("D", 0xDEADBEEF),
        {"B", 4, kOk, 4, PLAT_REG_BINARY, {0x14, 0, 0, 0}},
        {"E", 4, kOk, 4, PLAT_REG_EXPAND_SZ, {0x25, 0, 0, 0}},
        {"Q", 8, kOk, 8, PLAT_REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"N", 4, kOk, 0, PLAT_REG_NONE, {}},
        {"Z", 4, kOk, 0, PLAT_REG_BINARY, {}},
        {"S", 16, kOk, 6, PLAT_REG_SZ, {'a', '\\', 'b', '"', 'c', 0}},
        {"Empty", 4, kOk, 1, PLAT_REG_SZ, {0}},
        Dword("", 7),
        Dword(nullptr, 7)}},
      {"hex with continuation lines",
       H + K + "\"B\"=hex:01,02,\\\r\n  03,\\\r\n\t04\r\n\"After\"=dword:2\r\n",
       kKey,
       kOk,
       {{"B", 4, kOk, 4, PLAT_REG_BINARY, {1, 2, 3, 4}}, Dword("After", 2)}},
      {"continuation only for hex values",
       H + K + "\"A\"=dword:00000001\\\r\n\"B\"=dword:2\r\n\"S\"=\"x\\\r\n",
       kKey,
       kOk,
       {Missing("A"), Dword("B", 2), Missing("S")}},
      {"over-long line skipped, rest read",
       H + K + "\"Long\"=hex:01," + std::string(300000, ' ') + "02\r\n\"After\"=dword:3\r\n",
       kKey,
       kOk,
       {Missing("Long"), Dword("After", 3)}},
      {"hex value above the size bound skipped",
       H + K + LongHex("Huge", 70000) + "\"After\"=dword:4\r\n",
       kKey,
       kOk,
       {Missing("Huge"), Dword("After", 4)}},
      {"long hex value within the bound kept",
       H + K + LongHex("Big", 60000),
       kKey,
       kOk,
       {{"Big", 60000, kOk, 60000, PLAT_REG_BINARY, Pattern(60000)},
        {"Big", 59999, kMoreData, 60000, PLAT_REG_BINARY, {}}}},
      {"bad hex digits and malformed data skipped",
       H + K +
           "\"H1\"=hex:14,zz,00,00\r\n"
           "\"H2\"=hex:123,00\r\n"
           "\"H3\"=hex:14 00\r\n"
           "\"H4\"=hex(zz):00\r\n"
           "\"H5\"=hex(1:00\r\n"
           "\"D1\"=dword:0000000g\r\n"
           "\"D2\"=dword:123456789\r\n"
           "\"D3\"=dword:\r\n"
           "\"D4\"=dword:1 junk\r\n"
           "\"S1\"=\"unterminated\r\n"
           "\"S2\"=\"bad \\n escape\"\r\n"
           "\"S3\"=\"text\" junk\r\n"
           "\"X\"=qword:1\r\n"
           "\"NoEquals\" dword:1\r\n"
           "\"Unclosed=dword:1\r\n"
           "garbage line\r\n"
           "\"DoubleComma\"=hex:0a,,\r\n"
           "\"Ok\"=hex: 0a , 0b ,\r\n",
       kKey,
       kOk,
       {Missing("H1"),
        Missing("H2"),
        Missing("H3"),
        Missing("H4"),
        Missing("H5"),
        Missing("D1"),
        Missing("D2"),
        Missing("D3"),
        Missing("D4"),
        Missing("S1"),
        Missing("S2"),
        Missing("S3"),
        Missing("X"),
        Missing("NoEquals"),
        Missing("DoubleComma"),
        {"Ok", 4, kOk, 2, PLAT_REG_BINARY, {0x0a, 0x0b}}}},
      {"comments and blank lines",
       H + "; a comment\r\n\r\n" + K +
           "  ; \"A\"=dword:5\r\n;\"B\"=dword:6\r\n\r\n\"C\"=dword:7\r\n",
       kKey,
       kOk,
       {Missing("A"), Missing("B"), Dword("C", 7)}},
      {"duplicate sections merge, last value wins, deleted value gone",
       H + K + "\"A\"=dword:1\r\n\"B\"=dword:1\r\n\"C\"=dword:1\r\n" +
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"A\"=dword:9\r\n" + K +
           "\"a\"=dword:2\r\n\"B\"=-\r\n",
       kKey,
       kOk,
       {Dword("A", 2), Missing("B"), Dword("C", 1)}},
      {"deletion section removes the key",
       H + K + "\"A\"=dword:1\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaro]\r\n",
       kKey,
       kNotFound,
       {}},
      {"deletion then re-creation keeps only later values",
       H + K + "\"A\"=dword:1\r\n[-HKEY_LOCAL_MACHINE\\" QUINDEL_DEFAULT_SETTINGS_KEY "]\r\n" + K +
           "\"B\"=dword:2\r\n",
       kKey,
       kOk,
       {Missing("A"), Dword("B", 2)}},
      {"deletion of a subkey leaves the key",
       H + K + "\"A\"=dword:1\r\n[-HKEY_LOCAL_MACHINE\\" QUINDEL_DEFAULT_SETTINGS_KEY "\\Sub]\r\n",
       kKey,
       kOk,
       {Dword("A", 1)}},
      {"unterminated key section is not the key",
       H + "[HKEY_LOCAL_MACHINE\\" QUINDEL_DEFAULT_SETTINGS_KEY "\r\n\"A\"=dword:1\r\n",
       kKey,
       kNotFound,
       {}},
      {"values after an unterminated section belong to no key",
       H + K + "\"A\"=dword:1\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Broken\r\n\"B\"=dword:2\r\n",
       kKey,
       kOk,
       {Dword("A", 1), Missing("B")}},
      {"values before any section belong to no key",
       H + "\"A\"=dword:1\r\n" + K + "\"B\"=dword:2\r\n",
       kKey,
       kOk,
       {Missing("A"), Dword("B", 2)}},
      {"3 and 5 bytes against a 4-byte buffer",
       H + K + "\"Three\"=hex:01,02,03\r\n\"Five\"=hex(4):01,02,03,04,05\r\n",
       kKey,
       kOk,
       {{"Three", 4, kOk, 3, PLAT_REG_BINARY, {1, 2, 3}},
        {"Five", 4, kMoreData, 5, PLAT_REG_DWORD, {}}}},
      {"blanks around the equals sign",
       H + K + "\"A\" = dword:00000001\r\n@ = \"x\"\r\n",
       kKey,
       kOk,
       {Dword("A", 1), {"", 4, kOk, 2, PLAT_REG_SZ, {'x', 0}}}},
      {"mixed line ends and trailing blanks",
       H + K + "\"A\"=dword:1 \t\n\"B\"=dword:2\r\n",
       kKey,
       kOk,
       {Dword("A", 1), Dword("B", 2)}},
      {"NUL bytes and binary junk do not derail",
       H + K + "\"A\"=dword:1\r\n" + B + "\xFF\xFE[\x01]\r\n\"Z" + B + "\"=dword:5\r\n" +
           "\"C\"=dword:3\r\n",
       kKey,
       kOk,
       {Dword("A", 1), Dword("C", 3)}},
      {"UTF-16LE with byte-order mark",
       Utf16(H + K + "\"A\"=dword:0000000b\r\n\"S\"=\"hi\"\r\n"),
       kKey,
       kOk,
       {Dword("A", 11), {"S", 8, kOk, 3, PLAT_REG_SZ, {'h', 'i', 0}}}},
      {"UTF-8 byte-order mark",
       "\xEF\xBB\xBF" + H + K + "\"A\"=dword:c\r\n",
       kKey,
       kOk,
       {Dword("A", 12)}},
      {"the root itself",
       H + "[HKEY_LOCAL_MACHINE]\r\n\"R\"=dword:1\r\n",
       "",
       kOk,
       {Dword("R", 1)}},
  };
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class RegistryFileTest : public RegistryFileFixture {};

TEST_F(RegistryFileTest, BrokenAndTrickyFiles) {
  for (const FileCase &c : Cases()) {
    // Names the case in each failure message, as all cases share the same assertion lines.
    SCOPED_TRACE(c.title);
    Write(c.file);
    // A made-up non-null value, so the null check below proves that a failed open cleared the
    // handle and did not merely leave it alone.
    PlatHandle key = reinterpret_cast<PlatHandle>(static_cast<uintptr_t>(0x1234));
    // A mismatch ends the whole test, so the cases after it do not run.
    ASSERT_EQ(PlatRegOpenKeyRead(c.key, &key), c.openResult);
    if (c.openResult != kOk) {
      EXPECT_EQ(key, nullptr);
      continue;
    }
    for (const Query &q : c.queries) {
      // A null name is a real query here, asking for the unnamed value just as "" does, so the
      // trace needs a text in its place.
      SCOPED_TRACE(q.name ? q.name : "(null name)");
      // One byte more than the call is told about, all 0xAA, so a write past the offered size
      // shows up.
      std::vector<uint8_t> buffer(q.bufferSize + 1, 0xAA);
      // The type starts at a value no case expects, and size goes in as the space offered and
      // comes out as the value's length.
      uint32_t type = 0xFFFF, size = q.bufferSize;
      int32_t result = PlatRegQueryValue(key, q.name, &type, buffer.data(), &size);
      EXPECT_EQ(result, q.result);
      if (result == kNotFound) {
        // A missing value must leave the type untouched. The other fields of the query are
        // placeholders, so the loop moves on.
        EXPECT_EQ(type, 0xFFFFu);
        continue;
      }
      // Checked for kMoreData too: the caller must learn the full length it needs, not the length
      // it offered.
      EXPECT_EQ(size, q.size);
      EXPECT_EQ(type, q.type);
      // A failed query copies nothing, and its expected data is empty, so the comparison below
      // holds for both outcomes.
      size_t copied = result == kOk ? q.data.size() : 0;
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(copied)),
                q.data);
      // Everything after the copied bytes must still be 0xAA. For "Three", that is bytes 3 and 4
      // of the 5-byte buffer; after kMoreData it is the whole buffer.
      for (size_t i = copied; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xAA) << "byte " << i << " written";
    }
    // A key left open here would also fail the live-key count in TearDown.
    EXPECT_EQ(PlatRegCloseKey(key), kOk);
  }
}

} // namespace
