// COM object creation, handed over to the main thread from loading threads.
// Apart from the table's own file so that only its users link the
// asynchronous-loading module.
#include "Core/RzASyncLoad.h"
#include "Core/Windows/RzWinApi.h"

namespace ReRaz {

namespace {

// A GUID as four words: Data1; Data2 and Data3 (upper half); Data4 bytes 0-3
// and 4-7 as little-endian numbers. By value, so the caller's records need
// not outlive the hand-over.
void PackGuid(const GUID& guid, uint64_t* words) {
  words[0] = guid.Data1;
  words[1] = (uint32_t)guid.Data2 | (uint32_t)guid.Data3 << 16;
  words[2] = (uint32_t)guid.Data4[0] | (uint32_t)guid.Data4[1] << 8 | (uint32_t)guid.Data4[2] << 16 |
             (uint32_t)guid.Data4[3] << 24;
  words[3] = (uint32_t)guid.Data4[4] | (uint32_t)guid.Data4[5] << 8 | (uint32_t)guid.Data4[6] << 16 |
             (uint32_t)guid.Data4[7] << 24;
}

GUID UnpackGuid(const uint64_t* words) {
  GUID guid;
  guid.Data1 = (uint32_t)words[0];
  guid.Data2 = (uint16_t)words[1];
  guid.Data3 = (uint16_t)(words[1] >> 16);
  for (int i = 0; i < 4; ++i) {
    guid.Data4[i] = (uint8_t)(words[2] >> (8 * i));
    guid.Data4[4 + i] = (uint8_t)(words[3] >> (8 * i));
  }
  return guid;
}

}  // namespace

int32_t CoCreateInstanceOnMainThread(MainThreadCallRequest* request) {
  const uint64_t* words = request->arguments;
  const GUID classId = UnpackGuid(words);
  const GUID interfaceId = UnpackGuid(words + 6);
  return WinAPI().Ole32.CoCreateInstance(classId, reinterpret_cast<IUnknown*>(words[4]), (DWORD)words[5],
                                         interfaceId, reinterpret_cast<void**>(words[10]));
}

void PackCoCreateInstanceRequest(MainThreadCallRequest* request, REFCLSID classId, IUnknown* outer,
                                 DWORD context, REFIID interfaceId, void** object) {
  request->function = CoCreateInstanceOnMainThread;
  PackGuid(classId, request->arguments);
  request->arguments[4] = reinterpret_cast<uint64_t>(outer);
  request->arguments[5] = context;
  PackGuid(interfaceId, request->arguments + 6);
  request->arguments[10] = reinterpret_cast<uint64_t>(object);
}

HRESULT WinAPI_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId,
                                void** object, int handOver) {
  if (!handOver) return WinAPI().Ole32.CoCreateInstance(classId, outer, context, interfaceId, object);
  MainThreadCallRequest request;
  PackCoCreateInstanceRequest(&request, classId, outer, context, interfaceId, object);
  return RequestMainThreadCall(&request);
}

}  // namespace ReRaz
