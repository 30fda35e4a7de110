// The stand-in ASIO driver (fake_asio_driver.cpp, RZ_FAKE_ASIO_DLL) entered in
// the prefix's registry as an installer leaves a driver: its key under
// software\asio and its class's in-process server. Tests that register it run
// alone, as the registry is the prefix's.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace rzsound {

inline const wchar_t kFakeAsioClassId[] = L"{6B1F3C2A-5D47-4E0B-9C21-8A7F0E3D4B51}";
inline const wchar_t kFakeAsioDriverKey[] = L"software\\asio\\RIvodaz stand-in";

inline std::wstring WindowsPath(const char* unixPath) {
  std::wstring p = L"Z:";
  for (const char* c = unixPath; *c; ++c) p += *c == '/' ? L'\\' : (wchar_t)*c;
  return p;
}

inline bool SetRegistryText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY k = nullptr;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = ::RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   (DWORD)((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  ::RegCloseKey(k);
  return ok;
}

inline std::wstring FakeAsioLibrary() {
  const char* path = std::getenv("RZ_FAKE_ASIO_DLL");
  return path ? WindowsPath(path) : std::wstring();
}

// library: what the class's server names (the driver, or a broken file).
inline bool RegisterFakeAsio(const std::wstring& library) {
  const std::wstring server = std::wstring(L"CLSID\\") + kFakeAsioClassId + L"\\InprocServer32";
  return SetRegistryText(HKEY_LOCAL_MACHINE, kFakeAsioDriverKey, L"clsid", kFakeAsioClassId) &&
         SetRegistryText(HKEY_LOCAL_MACHINE, kFakeAsioDriverKey, L"description", L"Stand-in Driver") &&
         SetRegistryText(HKEY_CLASSES_ROOT, server, nullptr, library) &&
         SetRegistryText(HKEY_CLASSES_ROOT, server, L"ThreadingModel", L"Both");
}

inline void UnregisterFakeAsio() {
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kFakeAsioDriverKey);
  ::RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kFakeAsioClassId).c_str());
}

}  // namespace rzsound
