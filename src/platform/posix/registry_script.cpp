/*
 * registry_script.cpp - the parser of a registry script (the rules are in
 * registry_file.h), keeping only the values of the one key asked for.
 *
 * The script is read line by line; a hex value whose line ends in a
 * backslash is joined with the lines that continue it into one logical
 * line (bounded by kMaxLineChars) before it is parsed. Every parse step
 * works on a std::string_view and checks its length before each character.
 */
#include "platform/posix/registry_file.h"

#include "platform/platform.h"

namespace plat {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  return true;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

// True when `key` lies below `ancestor` (whole path components).
bool IsBelow(std::string_view key, std::string_view ancestor) {
  return key.size() > ancestor.size() && key[ancestor.size()] == '\\' &&
         EqualNoCase(key.substr(0, ancestor.size()), ancestor);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// 1 to 8 hex digits, all of s.
bool ParseHex32(std::string_view s, uint32_t *out) {
  if (s.empty() || s.size() > 8)
    return false;
  uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0)
      return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

// A quoted string at the start of s (s[0] == '"'), with the escapes \\ and
// \". *rest is what follows the closing quote.
bool ParseQuoted(std::string_view s, std::string *out, std::string_view *rest) {
  out->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *rest = s.substr(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
        return false;
      c = s[++i];
    }
    out->push_back(c);
  }
  return false; // no closing quote
}

// Comma-separated bytes of 1 or 2 hex digits, blanks around them allowed,
// a trailing comma allowed, nothing else.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t> *out) {
  out->clear();
  s = TrimLeft(s);
  while (!s.empty()) {
    size_t digits = 0;
    uint32_t v = 0;
    while (digits < s.size() && digits < 3 && HexDigit(s[digits]) >= 0)
      v = v << 4 | static_cast<uint32_t>(HexDigit(s[digits++]));
    if (digits == 0 || digits > 2 || out->size() >= kMaxValueBytes)
      return false;
    out->push_back(static_cast<uint8_t>(v));
    s = TrimLeft(s.substr(digits));
    if (s.empty())
      break;
    if (s.front() != ',')
      return false;
    s = TrimLeft(s.substr(1));
  }
  return true;
}

// The name part of a value line ("Name"= or @=); *rest is the data part,
// blanks trimmed.
bool ParseValueName(std::string_view line, std::string *name, std::string_view *rest) {
  std::string_view after;
  if (line.front() == '@') {
    name->clear();
    after = line.substr(1);
  } else if (!ParseQuoted(line, name, &after)) {
    return false;
  }
  after = TrimLeft(after);
  if (after.empty() || after.front() != '=')
    return false;
  *rest = TrimLeft(after.substr(1));
  return true;
}

enum class DataKind { kBad, kValue, kDelete };

DataKind ParseValueData(std::string_view data, RegValue *value) {
  data = TrimRight(data);
  if (data == "-")
    return DataKind::kDelete;
  if (!data.empty() && data.front() == '"') {
    std::string text;
    std::string_view after;
    if (!ParseQuoted(data, &text, &after) || !TrimLeft(after).empty() ||
        text.size() >= kMaxValueBytes)
      return DataKind::kBad;
    value->type = PLAT_REG_SZ;
    value->data.assign(text.begin(), text.end());
    value->data.push_back(0);
    return DataKind::kValue;
  }
  if (StartsNoCase(data, "dword:")) {
    uint32_t v = 0;
    if (!ParseHex32(data.substr(6), &v))
      return DataKind::kBad;
    value->type = PLAT_REG_DWORD;
    value->data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                   static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return DataKind::kValue;
  }
  if (StartsNoCase(data, "hex:")) {
    value->type = PLAT_REG_BINARY;
    return ParseHexBytes(data.substr(4), &value->data) ? DataKind::kValue : DataKind::kBad;
  }
  if (StartsNoCase(data, "hex(")) {
    size_t close = data.find("):");
    if (close == std::string_view::npos || !ParseHex32(data.substr(4, close - 4), &value->type))
      return DataKind::kBad;
    return ParseHexBytes(data.substr(close + 2), &value->data) ? DataKind::kValue : DataKind::kBad;
  }
  return DataKind::kBad;
}

// The lines of a script, LF-terminated (a CR before the LF is trimmed by
// the callers).
struct LineReader {
  std::string_view text;
  size_t pos = 0;
  size_t number = 0; // of the line Next gave last, from 1
  bool Next(std::string_view *line) {
    if (pos >= text.size())
      return false;
    ++number;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
      end = text.size();
    *line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
  }
};

// The path below HKEY_LOCAL_MACHINE of a section's key, false for a key
// under another root.
bool LocalMachinePath(std::string_view key, std::string_view *path) {
  if (!StartsNoCase(key, kRoot))
    return false;
  std::string_view rest = key.substr(kRoot.size());
  if (rest.empty()) {
    *path = rest;
    return true;
  }
  if (rest.front() != '\\')
    return false;
  *path = rest.substr(1);
  return true;
}

struct KeyCollector {
  std::string_view wanted;       // the key asked for
  std::vector<RegValue> *values; // its values so far
  bool exists = false;           // a section of it (or below it) was seen
  bool inWanted = false;         // the current section is the wanted key

  /* False for a section line without its closing bracket. */
  bool Section(std::string_view line) {
    inWanted = false;
    if (line.size() < 2 || line.back() != ']')
      return false; // unterminated: the values up to the next section are dropped
    std::string_view inner = line.substr(1, line.size() - 2);
    bool deletion = !inner.empty() && inner.front() == '-';
    std::string_view path;
    if (!LocalMachinePath(deletion ? inner.substr(1) : inner, &path))
      return true;
    if (deletion) {
      if (!path.empty() && (EqualNoCase(path, wanted) || IsBelow(wanted, path))) {
        values->clear();
        exists = false;
      }
      return true;
    }
    if (EqualNoCase(path, wanted)) {
      exists = inWanted = true;
    } else if (wanted.empty() || IsBelow(path, wanted)) {
      exists = true; // a subkey's section creates its parents
    }
    return true;
  }

  /* False for a value line that is skipped as malformed. */
  bool Value(std::string_view line) {
    std::string name;
    std::string_view data;
    RegValue value;
    if (!ParseValueName(line, &name, &data))
      return false;
    DataKind kind = ParseValueData(data, &value);
    if (kind == DataKind::kBad)
      return false;
    for (size_t i = 0; i < values->size(); ++i) {
      if (EqualNoCase((*values)[i].name, name)) {
        if (kind == DataKind::kDelete) {
          values->erase(values->begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          (*values)[i].type = value.type;
          (*values)[i].data = std::move(value.data);
        }
        return true;
      }
    }
    if (kind == DataKind::kValue && values->size() < kMaxValues) {
      value.name = std::move(name);
      values->push_back(std::move(value));
    }
    return true;
  }
};

// True when a value line's data is a hex list, the one form that may go on
// over several lines.
bool IsHexValue(std::string_view line) {
  std::string name;
  std::string_view data;
  return ParseValueName(line, &name, &data) && StartsNoCase(data, "hex");
}

// Joins a value line with its continuation lines. False when the logical
// line grew beyond kMaxLineChars (its continuation lines are still
// consumed).
bool JoinContinuations(LineReader *reader, std::string_view first, std::string *logical) {
  logical->clear();
  bool hex = IsHexValue(first);
  bool fits = true;
  std::string_view piece = first;
  for (;;) {
    bool more = hex && !piece.empty() && piece.back() == '\\';
    if (more)
      piece.remove_suffix(1);
    if (fits && logical->size() + piece.size() <= kMaxLineChars)
      logical->append(piece);
    else
      fits = false;
    std::string_view next;
    if (!more || !reader->Next(&next))
      break;
    piece = TrimRight(TrimLeft(next));
  }
  return fits;
}

} // namespace

bool ParseRegistryScript(std::string_view file, std::string_view subKey,
                         std::vector<RegValue> *values, std::vector<SkippedLine> *skipped) {
  values->clear();
  auto skip = [&](size_t number, std::string_view text) {
    if (skipped)
      skipped->push_back({number, std::string(text.substr(0, 200))});
  };
  std::string decoded;
  LineReader reader{DecodeScriptText(file, &decoded)};
  std::string_view line;
  do {
    if (!reader.Next(&line))
      return false;
    line = TrimRight(TrimLeft(line));
  } while (line.empty());
  if (line != kHeader5 && line != kHeader4)
    return false;

  KeyCollector keys{subKey, values};
  std::string logical;
  while (reader.Next(&line)) {
    line = TrimRight(TrimLeft(line));
    if (line.empty() || line.front() == ';')
      continue;
    const size_t number = reader.number;
    if (line.front() == '[') {
      if (!keys.Section(line))
        skip(number, line);
    } else if (line.front() == '"' || line.front() == '@') {
      const bool fits = JoinContinuations(&reader, line, &logical);
      if (keys.inWanted && (!fits || !keys.Value(logical)))
        skip(number, line);
    } else {
      skip(number, line); // not a line of a script
    }
  }
  if (!keys.exists)
    values->clear();
  return keys.exists;
}

} // namespace plat
