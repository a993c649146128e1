/*
 * registry_keys.cpp - RegOpenKeyExA (read access), RegQueryValueExA and
 * RegCloseKey below HKEY_LOCAL_MACHINE, over the settings file.
 *
 * Opening a key reads and parses the file then and there and keeps a copy
 * of the key's values in the key object: queries answer from that
 * snapshot, and a change of the file shows at the next open. The open
 * fails with PLAT_ERROR_FILE_NOT_FOUND when the file is missing,
 * unreadable or not a registry script, or the key is not in it. A null
 * subKey opens the root, as RegOpenKeyExA does.
 *
 * A query copies the value's bytes whatever its type, reports the type and
 * sets *size to the data's length. Data longer than the caller's buffer
 * gives PLAT_ERROR_MORE_DATA with *size set to the length needed and
 * nothing copied; a null data pointer asks for the size only. A null or
 * empty name is the default value. Pointer arguments that Windows requires
 * give ERROR_INVALID_PARAMETER (87) when null.
 *
 * The failure points make an open or a query fail with
 * PLAT_ERROR_ACCESS_DENIED, the error of a key the caller may not read.
 */
#include <cstring>
#include <mutex>
#include <new>

#include "platform/posix/faults.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/posix_diag.h"
#include "platform/posix/registry_file.h"

namespace {

constexpr int32_t kErrorInvalidParameter = 87; // ERROR_INVALID_PARAMETER

struct RegKey : plat::Object {
  std::vector<plat::RegValue> values; // the key's values when it was opened
};

void DestroyKey(plat::Object *object) {
  delete static_cast<RegKey *>(object);
}

bool SameName(const std::string &a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

} // namespace

extern "C" {

int32_t PlatRegOpenKeyRead(const char *subKey, PlatHandle *key) {
  if (!key)
    return kErrorInvalidParameter;
  *key = nullptr;
  if (PlatFaultShouldFail(PLAT_FAULT_REG_OPEN))
    return PLAT_ERROR_ACCESS_DENIED;
  std::string file;
  RegKey *object = new (std::nothrow) RegKey;
  if (!object)
    return PLAT_ERROR_ACCESS_DENIED;
  if (!plat::ReadRegistryFile(plat::RegistryFilePath(), &file) ||
      !plat::ParseRegistryScript(file, subKey ? subKey : "", &object->values)) {
    delete object;
    return PLAT_ERROR_FILE_NOT_FOUND;
  }
  object->kind = plat::kKindRegistryKey;
  object->destroy = DestroyKey;
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  *key = plat::InsertObject(object);
  if (!*key) {
    delete object;
    return PLAT_ERROR_ACCESS_DENIED;
  }
  return PLAT_ERROR_SUCCESS;
}

int32_t PlatRegQueryValue(PlatHandle key, const char *name, uint32_t *type, uint8_t *data,
                          uint32_t *size) {
  if (PlatFaultShouldFail(PLAT_FAULT_REG_QUERY))
    return PLAT_ERROR_ACCESS_DENIED;
  if (data && !size)
    return kErrorInvalidParameter;
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  RegKey *k = static_cast<RegKey *>(plat::FindObject(key, plat::kKindRegistryKey));
  if (!k)
    return PLAT_ERROR_INVALID_HANDLE;
  for (const plat::RegValue &v : k->values) {
    if (!SameName(v.name, name ? name : ""))
      continue;
    uint32_t length = static_cast<uint32_t>(v.data.size());
    if (type)
      *type = v.type;
    if (!size)
      return PLAT_ERROR_SUCCESS;
    if (data && length > *size) {
      *size = length;
      return PLAT_ERROR_MORE_DATA;
    }
    if (data && length)
      std::memcpy(data, v.data.data(), length);
    *size = length;
    return PLAT_ERROR_SUCCESS;
  }
  return PLAT_ERROR_FILE_NOT_FOUND;
}

int32_t PlatRegCloseKey(PlatHandle key) {
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  plat::Object *k = plat::FindObject(key, plat::kKindRegistryKey);
  if (!k)
    return PLAT_ERROR_INVALID_HANDLE;
  plat::RemoveHandle(k);
  return PLAT_ERROR_SUCCESS;
}

int PlatDiagLiveRegistryKeys(void) {
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  return plat::LiveObjects(plat::kKindRegistryKey);
}

} // extern "C"
