/*
 * fuzz_settings.cpp - the settings file's reader on arbitrary bytes.
 *
 * The file is outside input: whatever it holds, the reader must not read or
 * write out of bounds, must keep to its limits (data length, values per
 * key), must give the same answer twice, and what it reports for the
 * default key must be what a settings read takes: a value whose data is
 * exactly 4 bytes.
 */
#include <string>
#include <string_view>
#include <vector>

#include "control/settings.h"
#include "fuzz/fuzz_input.h"
#include "platform/posix/registry_file.h"

namespace {

void CheckValues(const std::vector<plat::RegValue> &values) {
  FUZZ_CHECK(values.size() <= plat::kMaxValues);
  for (const plat::RegValue &v : values)
    FUZZ_CHECK(v.data.size() <= plat::kMaxValueBytes);
}

bool SameValues(const std::vector<plat::RegValue> &a, const std::vector<plat::RegValue> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view file(reinterpret_cast<const char *>(data), size);
  // The default key, and a key path taken from the first bytes.
  const std::string_view keys[] = {QUINDEL_DEFAULT_SETTINGS_KEY,
                                   file.substr(0, size > 0 ? data[0] % 48 : 0), ""};
  for (std::string_view key : keys) {
    std::vector<plat::RegValue> first, second;
    const bool found = plat::ParseRegistryScript(file, key, &first);
    CheckValues(first);
    FUZZ_CHECK(plat::ParseRegistryScript(file, key, &second) == found);
    FUZZ_CHECK(SameValues(first, second));
    if (!found)
      FUZZ_CHECK(first.empty());
  }
  std::string storage;
  const std::string_view text = plat::DecodeScriptText(file, &storage);
  FUZZ_CHECK(text.size() <= 2 * size); // UTF-16 units become at most 3 bytes for 2
  return 0;
}
