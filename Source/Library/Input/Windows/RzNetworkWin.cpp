// TCP connections over Winsock as handles of type 10. Sockets notify a
// hidden message-only window (WSAAsyncSelect); received bytes go straight
// into each connection's ring buffer, framed by a 32-bit length per message.
#include "Input/RzNetwork.h"

#include <cstdarg>

#include "Core/RzFormat.h"
#include "Core/RzHandle.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Core/RzRingBuffer.h"
#include "Core/Windows/RzWinApi.h"
#include "Input/Windows/RzNetworkInternalWin.h"

namespace ReRaz {

namespace {

// Sends and receives length-prefixed data over non-blocking sockets, with one record per
// connection and at most one listener. Socket events reach HandleSocketNotification when
// ProcessNetworkMessages pumps the hidden window, and go on from there to RecvSocket, SendSocket
// or AcceptNetWork. Those calls pump again while they work, so the receiving and sending flags in
// g_Net keep a transfer from nesting in another of its kind, and ServicePendingIo later works off
// what was marked on the records meanwhile. NetWorkSend and NetWorkRecv are the caller's end of
// the two ring buffers. InitializeNetwork has to run first, since the connection calls refuse work
// without it.
constexpr int kNetworkType = 10;
constexpr int32_t kMaxConnections = 8192;
// Handed to WSAAsyncSelect for each socket; NetworkWindowProc tells socket events from other
// window messages by it.
constexpr UINT kSocketMessage = 0x0505;
constexpr wchar_t kWindowClass[] = L"RzNetworkWindow";

// One connection, or the listener. The header must stay the first member, because Find and
// ReleaseConnection cast between HandleRecordHeader and this type.
struct NetworkConnection {
  HandleRecordHeader header;
  // Set once listen, accept or connect has passed its last step that can fail. Until then
  // transfers are refused and the pump does not delete the record.
  int32_t valid;
  // Set by a failed connect, an oversized message or a ring that cannot grow. RecvSocket and
  // SendSocket then refuse the connection, and ProcessNetworkMessages(1) deletes it.
  int32_t error;
  int32_t connected;
  int32_t open;          // cleared when the peer closes
  int32_t ipv6;
  int32_t listening;
  int32_t newlyAccepted;  // not yet handed out by GetNewAcceptNetWork
  int32_t autoDelete;     // deleted by the pump once closed and read out
  int32_t pendingRead;    // a notification came while a receive ran
  int32_t pendingWrite;
  int32_t hasSocket;
  SOCKET socket;
  // Receiving.
  int32_t inMessage;
  // Body bytes of the current message still to come. Kept between calls, so one message may arrive
  // over several notifications.
  uint32_t missing;
  uint32_t messageLength;
  RingBuffer receiveRing;
  int32_t received;       // bytes of complete messages in the ring
  // Sending.
  RingBuffer sendRing;
  // Payload bytes in sendRing not yet given to the socket; length prefixes are not counted.
  int32_t queued;
  // Rest of the chunk whose length is already announced. It is a part of queued, so both go down
  // together.
  int32_t chunkLeft;
  // Prefix bytes still to send, from 4 down to 0; payload waits until it is 0.
  int32_t prefixLeft;
  uint8_t prefix[4];
  uint8_t address[16];
  int32_t port;
};

struct NetworkState {
  int32_t initialized;
  HWND window;
  int32_t listenHandle;
  // One flag for the whole layer, not one per connection: while it is set, FD_READ on another
  // connection is only marked as pendingRead.
  int32_t receiving;
  int32_t sending;
  int32_t classRegistered;
};

NetworkState g_Net = {0, nullptr, -1, 0, 0, 0};
int32_t g_MaxMessageSize = kDefaultNetworkMaxMessageSize;

TaggedCriticalSection* TypeLock() { return &GetHandleTypeEntry(kNetworkType)->lock; }

// The type's lock, held for a scope.
struct NetworkLock {
  // Taken again by the same thread in nested calls, as when RecvSocket holds it and
  // ProcessNetworkMessages enters, so the lock has to allow re-entry by its owner.
  NetworkLock() { RZ_ENTER_LOCK(TypeLock()); }
  ~NetworkLock() { LeaveTaggedCriticalSection(TypeLock()); }
};

// Turns a handle into its record, or nullptr when the handle is negative or its type bits name
// another type. The result is used under NetworkLock, as the record can be freed by another thread
// otherwise.
NetworkConnection* Find(int handle) {
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != kNetworkType) return nullptr;
  return reinterpret_cast<NetworkConnection*>(GetHandleRecord(handle));
}

// Window messages carry the socket, not the handle, hence this walk over the list. hasSocket is
// tested too, so a record whose socket is closed cannot match.
NetworkConnection* FindBySocket(SOCKET socket) {
  HandleTypeEntry* entry = GetHandleTypeEntry(kNetworkType);
  for (HandleNode* node = entry->allHead.next; node && node != &entry->allTail; node = node->next) {
    NetworkConnection* c = static_cast<NetworkConnection*>(node->data);
    if (c && c->hasSocket && c->socket == socket) return c;
  }
  return nullptr;
}

// Can be called twice: the first call clears hasSocket, so ReleaseConnection does not close a
// socket again that ReceiveMessages closed over an oversized message.
void CloseConnectionSocket(NetworkConnection* c) {
  if (!c->hasSocket) return;
  WinAPI().Ws2_32.closesocket(c->socket);
  c->hasSocket = 0;
  c->socket = INVALID_SOCKET;
}

// Registered with the handle type, so it runs when a record is freed, also on the error paths of
// accept, connect and listen. Freeing the listener resets listenHandle, which lets a new listener
// be made.
int ReleaseConnection(HandleRecordHeader* record) {
  NetworkConnection* c = reinterpret_cast<NetworkConnection*>(record);
  CloseConnectionSocket(c);
  TermRingBuffer(&c->receiveRing);
  TermRingBuffer(&c->sendRing);
  if (record->handle == g_Net.listenHandle) g_Net.listenHandle = -1;
  return 0;
}

// A new connection record; -1 when none can be made.
int NewConnection() {
  const int handle = AllocTypedHandle(kNetworkType, 0, -1);
  NetworkConnection* c = Find(handle);
  if (!c) return -1;
  c->socket = INVALID_SOCKET;
  c->hasSocket = 0;
  InitRingBuffer(&c->receiveRing);
  InitRingBuffer(&c->sendRing);
  return handle;
}

// WSAENOTCONN counts as well, because data may be queued while a connect is still under way. The
// bytes stay in the ring and go out on the FD_WRITE that follows the connection.
bool IsWouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAENOTCONN; }

LRESULT CALLBACK NetworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSocketMessage) return HandleSocketNotification(window, message, wParam, lParam);
  return WinAPI_DefWindowProc(window, message, wParam, lParam);
}

// Receives messages until the socket has no whole one left; 0 or -1.
int ReceiveMessages(NetworkConnection* c) {
  const auto& ws = WinAPI().Ws2_32;
  for (;;) {
    bool received = false;
    if (!c->inMessage) {
      uint8_t prefix[4];
      // Peeking leaves a prefix that has only partly arrived in the socket, so no half-read prefix
      // has to be kept in the record. Fewer than 4 bytes, a closed peer or an error all end the
      // call here.
      if (ws.recv(c->socket, reinterpret_cast<char*>(prefix), 4, MSG_PEEK) < 4) return 0;
      if (ws.recv(c->socket, reinterpret_cast<char*>(prefix), 4, 0) != 4) return 0;
      received = true;
      const uint32_t length = (uint32_t)prefix[0] | (uint32_t)prefix[1] << 8 | (uint32_t)prefix[2] << 16 |
                              (uint32_t)prefix[3] << 24;
      // Checked before anything is reserved, and it keeps the length within int32_t for the casts
      // below. The stream cannot be followed past a refused message, so the socket is closed.
      if (length > (uint32_t)g_MaxMessageSize) {
        AddLogFormatUtf16(u"受信データのサイズが上限を超えています(データサイズ %u byte 上限 %d byte)", length,
                          g_MaxMessageSize);
        c->error = 1;
        CloseConnectionSocket(c);
        return -1;
      }
      // The copy loop below does not look at the read position, so the whole body must have free
      // room before the first byte is written.
      if (ReserveRingBuffer(&c->receiveRing, (int32_t)length) != 0) {
        AddLogFormatUtf16(u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                          (int)length);
        c->error = 1;
        return -1;
      }
      c->inMessage = 1;
      c->missing = length;
      c->messageLength = length;
    }
    // Straight into the free space after the write position, which may wrap.
    RingBuffer& ring = c->receiveRing;
    // With capacity 100, writePosition 90 and 30 bytes missing, the first recv takes 10 up to the
    // end, the position wraps to 0 and the second asks for 20. A body of length 0 skips the loop
    // and is complete at once.
    while (c->missing > 0) {
      if (ring.writePosition == ring.capacity) ring.writePosition = 0;
      const int32_t room = ring.capacity - ring.writePosition;
      const int32_t want = (int32_t)c->missing < room ? (int32_t)c->missing : room;
      const int got = ws.recv(c->socket, reinterpret_cast<char*>(ring.data + ring.writePosition), want, 0);
      if (got <= 0) break;
      ring.writePosition += got;
      ring.storedBytes += got;
      c->missing -= (uint32_t)got;
      received = true;
      if (got < want) break;
    }
    // The body is unfinished: inMessage and missing stay set, and the next call goes on here
    // without reading a prefix.
    if (c->missing != 0) return 0;
    c->inMessage = 0;
    // Raised only for a whole message, while storedBytes grows with each recv. This keeps a
    // half-arrived body out of reach of NetWorkRecv.
    c->received += (int32_t)c->messageLength;
    // Pumping between messages lets other connections' events be noted during a long receive. The
    // flag is 0 so that the pump deletes no record and c stays valid.
    if (!received || ProcessNetworkMessages(0) != 0) return 0;
  }
}

// Sends queued bytes as length-prefixed chunks; 0 or -1.
int SendQueued(NetworkConnection* c) {
  const auto& ws = WinAPI().Ws2_32;
  while (c->queued > 0 || c->prefixLeft > 0) {
    // A new length is announced only when the last chunk is fully out; bytes queued meanwhile go
    // into the next one. Two sends of 5 and 7 bytes still waiting together become one chunk of 12,
    // with prefix bytes 12, 0, 0, 0.
    if (c->prefixLeft == 0 && c->chunkLeft == 0) {
      // A chunk is everything queued now, announced by its length.
      c->chunkLeft = c->queued;
      const uint32_t length = (uint32_t)c->chunkLeft;
      for (int i = 0; i < 4; ++i) c->prefix[i] = (uint8_t)(length >> (8 * i));
      c->prefixLeft = 4;
    }
    if (c->prefixLeft > 0) {
      // Resumes inside the prefix: after 1 byte is sent prefixLeft is 3, and sending goes on from
      // prefix + 1.
      const int sent = ws.send(c->socket, reinterpret_cast<const char*>(c->prefix + 4 - c->prefixLeft),
                               c->prefixLeft, 0);
      if (sent == SOCKET_ERROR) return IsWouldBlock(ws.WSAGetLastError()) ? 0 : -1;
      c->prefixLeft -= sent;
      if (c->prefixLeft > 0) return 0;
    }
    RingBuffer& ring = c->sendRing;
    while (c->chunkLeft > 0) {
      if (ring.readPosition == ring.capacity) ring.readPosition = 0;
      const int32_t contiguous = ring.capacity - ring.readPosition;
      const int32_t want = c->chunkLeft < contiguous ? c->chunkLeft : contiguous;
      const int sent = ws.send(c->socket, reinterpret_cast<const char*>(ring.data + ring.readPosition), want, 0);
      // On a full socket the counters still describe the unsent rest, so the next SendSocket
      // resumes at this very byte.
      if (sent == SOCKET_ERROR) return IsWouldBlock(ws.WSAGetLastError()) ? 0 : -1;
      ring.readPosition += sent;
      ring.storedBytes -= sent;
      c->queued -= sent;
      c->chunkLeft -= sent;
      if (sent < want) return 0;
    }
  }
  return 0;
}

// Notifications that arrived while a receive or send ran were held back.
void ServicePendingIo() {
  // An outer receive or send calls this again once it has cleared its flag, so nothing marked is
  // lost by leaving now.
  if (g_Net.receiving || g_Net.sending) return;
  HandleTypeEntry* entry = GetHandleTypeEntry(kNetworkType);
  for (bool again = true; again;) {
    again = false;
    for (HandleNode* node = entry->allHead.next; node && node != &entry->allTail; node = node->next) {
      NetworkConnection* c = static_cast<NetworkConnection*>(node->data);
      if (!c) continue;
      const int handle = c->header.handle;
      if (c->pendingRead) {
        // Cleared before the call, so that an event arriving during the receive can set it again.
        c->pendingRead = 0;
        RecvSocket(handle);
        again = true;
        // RecvSocket pumps messages and can accept new connections, which changes the list, so the
        // walk starts over instead of following the old node.
        break;
      }
      if (c->pendingWrite) {
        c->pendingWrite = 0;
        SendSocket(handle);
        again = true;
        break;
      }
    }
  }
}

// An error is enough by itself, even with unread data. A connection closed by the peer must also
// have autoDelete set and no complete message left to read.
bool IsDeletable(const NetworkConnection* c) {
  if (!c->valid || c->listening) return false;
  return c->error || (!c->open && c->autoDelete && c->received == 0);
}

}  // namespace

// Limits incoming messages only, from the next prefix read on; a message already under way keeps
// its length. The value lives outside g_Net, so TerminateNetwork leaves it as it is.
int SetNetworkMaxMessageSize(int32_t bytes) {
  if (bytes < 1) return -1;
  g_MaxMessageSize = bytes;
  return 0;
}

int32_t GetNetworkMaxMessageSize() { return g_MaxMessageSize; }

// Starts Winsock, the handle type and the window in that order, and each failure undoes the
// earlier steps in reverse. A second call returns 0 without doing anything. The calling thread
// owns the window, and Windows hands a window's messages only to its own thread, so the pumping
// has to happen there.
int InitializeNetwork() {
  const auto& api = WinAPI();
  if (g_Net.initialized) return 0;
  WSADATA data;
  if (!api.Ws2_32.WSAStartup || api.Ws2_32.WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
  if (RegisterHandleType(kNetworkType, sizeof(NetworkConnection), kMaxConnections, nullptr, ReleaseConnection,
                         nullptr, RZ_W("Network")) != 0) {
    api.Ws2_32.WSACleanup();
    return -1;
  }
  WNDCLASSEXW windowClass;
  FillBytes(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = NetworkWindowProc;
  windowClass.hInstance = WinAPI_GetModuleHandle(nullptr);
  windowClass.lpszClassName = kWindowClass;
  // A failed registration is only noted here; whether the window can be created decides. The note
  // keeps a class that was not registered here from being unregistered.
  g_Net.classRegistered = WinAPI_RegisterClassEx(&windowClass) != 0 ? 1 : 0;
  g_Net.window = WinAPI_CreateWindowEx(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       windowClass.hInstance, nullptr);
  if (!g_Net.window) {
    if (g_Net.classRegistered) WinAPI_UnregisterClass(kWindowClass, windowClass.hInstance);
    g_Net.classRegistered = 0;
    UnregisterHandleType(kNetworkType);
    api.Ws2_32.WSACleanup();
    return -1;
  }
  g_Net.listenHandle = -1;
  g_Net.initialized = 1;
  return 0;
}

int TerminateNetwork() {
  if (!g_Net.initialized) return 0;
  const auto& api = WinAPI();
  AddLogUtf16(u"ネットワーク関連の終了処理を行います \n");
  // Must come before WSACleanup, because ReleaseConnection still calls closesocket.
  UnregisterHandleType(kNetworkType);  // closes every socket
  if (g_Net.window) {
    api.User32.DestroyWindow(g_Net.window);
    MSG message;
    while (WinAPI_PeekMessage(&message, g_Net.window, 0, 0, PM_REMOVE)) WinAPI_DispatchMessage(&message);
  }
  if (g_Net.classRegistered) WinAPI_UnregisterClass(kWindowClass, WinAPI_GetModuleHandle(nullptr));
  g_Net = {0, nullptr, -1, 0, 0, 0};
  api.Ws2_32.WSACleanup();
  AddLogUtf16(u"ネットワーク関連の終了処理は完了しました\n");
  return 0;
}

// Pumps the hidden window and then serves held-back transfers. A nonzero flag first deletes
// finished connections; calls from inside the layer pass 0 because they may hold a record pointer.
int ProcessNetworkMessages(int flag) {
  if (!g_Net.initialized) return 0;
  NetworkLock lock;
  if (flag) {
    HandleTypeEntry* entry = GetHandleTypeEntry(kNetworkType);
    for (bool again = true; again;) {
      again = false;
      for (HandleNode* node = entry->allHead.next; node && node != &entry->allTail; node = node->next) {
        NetworkConnection* c = static_cast<NetworkConnection*>(node->data);
        if (c && IsDeletable(c)) {
          // Freeing takes the node out of the list being walked, so the search starts again from
          // the head.
          FreeTypedHandle(c->header.handle, 0, 0);
          again = true;
          break;
        }
      }
    }
  }
  const auto& user = WinAPI().User32;
  MSG message;
  while (g_Net.window && WinAPI_PeekMessage(&message, g_Net.window, 0, 0, PM_REMOVE)) {
    user.TranslateMessage(&message);
    WinAPI_DispatchMessage(&message);
  }
  ServicePendingIo();
  return 0;
}

intptr_t HandleSocketNotification(void*, uint32_t, uintptr_t wParam, intptr_t lParam) {
  if (!g_Net.initialized) return 0;
  NetworkLock lock;
  NetworkConnection* c = FindBySocket((SOCKET)wParam);
  // Events already in the queue when their socket was closed can still arrive, and then no record
  // matches.
  if (!c) {
    AddLogUtf16(u"通信エラー No.1\n");
    return 0;
  }
  // Kept because RecvSocket pumps messages; FD_CLOSE finds the record again by handle instead of
  // reusing c.
  const int handle = c->header.handle;
  const WORD event = WSAGETSELECTEVENT(lParam);
  const WORD error = WSAGETSELECTERROR(lParam);
  switch (event) {
    case FD_READ:
      // A notification dropped now would never come again: keep it for later.
      if (g_Net.receiving) {
        c->pendingRead = 1;
      } else {
        RecvSocket(handle);
      }
      break;
    case FD_WRITE:
      if (g_Net.sending) {
        c->pendingWrite = 1;
      } else {
        SendSocket(handle);
      }
      break;
    case FD_ACCEPT:
      return AcceptNetWork();
    case FD_CONNECT:
      if (error == 0) {
        c->connected = 1;
      } else {
        c->error = 1;  // the connection never came about
      }
      break;
    case FD_CLOSE:
      // Bytes that came before the close are still to be taken.
      if (!g_Net.receiving) RecvSocket(handle);
      if ((c = Find(handle)) != nullptr) c->open = 0;
      break;
    default:
      break;
  }
  return 1;
}

// Takes one waiting connection from the listener. Returns 1, not a handle: the record is marked
// newlyAccepted and GetNewAcceptNetWork hands it out.
int AcceptNetWork() {
  if (!g_Net.initialized) return -1;
  const auto& ws = WinAPI().Ws2_32;
  ProcessNetworkMessages(0);
  NetworkLock lock;
  // Looked up after the pumping above, and its fields are copied before NewConnection, so no
  // listener pointer has to outlive those calls.
  NetworkConnection* listener = Find(g_Net.listenHandle);
  if (!listener || !listener->hasSocket) return -1;
  const int ipv6 = listener->ipv6;
  const SOCKET listenSocket = listener->socket;
  const int handle = NewConnection();
  if (handle < 0) {
    AddLogUtf16(u"accept 用のハンドル作成に失敗しました \n");
    return -1;
  }
  NetworkConnection* c = Find(handle);
  c->ipv6 = ipv6;
  sockaddr_storage address;
  FillBytes(&address, 0, sizeof address);
  int addressLength = ipv6 ? 28 : 16;
  const SOCKET socket = ws.accept(listenSocket, reinterpret_cast<sockaddr*>(&address), &addressLength);
  if (socket == INVALID_SOCKET) {
    LogNetworkError(u"acceptに失敗しました");
    FreeTypedHandle(handle, 0, 0);
    return -1;
  }
  c->socket = socket;
  // Set before WSAAsyncSelect, so that freeing the handle on failure also closes the accepted
  // socket.
  c->hasSocket = 1;
  if (address.ss_family == AF_INET6) {
    const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(&address);
    CopyBytes(c->address, &a->sin6_addr, 16);
    c->port = ws.ntohs(a->sin6_port);
  } else {
    const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(&address);
    CopyBytes(c->address, &a->sin_addr, 4);
    c->port = ws.ntohs(a->sin_port);
  }
  // An accepted socket inherits the listener's event selection, which is FD_ACCEPT only, so it
  // needs its own.
  if (ws.WSAAsyncSelect(socket, g_Net.window, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
    LogNetworkError(u"WSAAsyncSelectのエラー in AcceptNetWork");
    FreeTypedHandle(handle, 0, 0);
    return -1;
  }
  c->valid = 1;
  c->connected = 1;
  c->open = 1;
  c->newlyAccepted = 1;
  return 1;
}

// Reads what the socket has now and returns without waiting for more. Returns -1 when a receive is
// already running, which is why FD_READ marks pendingRead in that case.
int RecvSocket(int handle) {
  if (!g_Net.initialized || g_Net.receiving) return -1;
  if (ValidateHandleWaitLoad(handle) != 0 || !Find(handle)) {
    AddLogUtf16(u"有効なネットワークハンドルではありません in RecvSocket\n");
    return -1;
  }
  NetworkLock lock;
  g_Net.receiving = 1;
  ProcessNetworkMessages(0);
  // Looked up again: the check above ran without the lock, and messages were pumped since.
  NetworkConnection* c = Find(handle);
  int result = 0;
  if (!c || !c->valid) {
    AddLogUtf16(u"有効なネットワークハンドルではありません in RecvSocket\n");
    result = -1;
  } else if (c->error || !c->hasSocket) {
    AddLogUtf16(u"このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
    result = -1;
  } else {
    result = ReceiveMessages(c);
  }
  // Has to be cleared before ServicePendingIo, which does nothing while it is set.
  g_Net.receiving = 0;
  ServicePendingIo();
  return result;
}

// Counterpart of RecvSocket for the send ring, called by FD_WRITE and directly by NetWorkSend. A 0
// can also mean that bytes are still queued.
int SendSocket(int handle) {
  if (!g_Net.initialized || g_Net.sending) return -1;
  if (ValidateHandleWaitLoad(handle) != 0 || !Find(handle)) {
    AddLogUtf16(u"有効なネットワークハンドルではありません in SendSocket\n");
    return -1;
  }
  NetworkLock lock;
  g_Net.sending = 1;
  ProcessNetworkMessages(0);
  NetworkConnection* c = Find(handle);
  int result = 0;
  if (!c || !c->valid) {
    AddLogUtf16(u"有効なネットワークハンドルではありません in SendSocket\n");
    result = -1;
  } else if (c->error || !c->hasSocket) {
    AddLogUtf16(u"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
    result = -1;
  } else {
    result = SendQueued(c);
  }
  g_Net.sending = 0;
  ServicePendingIo();
  return result;
}

int LogNetworkError(const char16_t* format, ...) {
  char16_t text[512];
  va_list args;
  va_start(args, format);
  FormatCharCodeStringV(1200, 1, GetNarrowCharCode(), GetWideCharCode(), text, 512, format, args);
  va_end(args);
  const auto lastError = WinAPI().Ws2_32.WSAGetLastError;
  AddLogFormatUtf16(u"ネットワークログ。%s[%d]", reinterpret_cast<const WChar*>(text), lastError ? lastError() : 0);
  return -1;
}

// Opens the single listener on all IPv4 interfaces. Returns -1 if one exists, so StopListenNetWork
// has to come before a change of port.
int PreparationListenNetWork(int port) {
  if (!g_Net.initialized || port < 0 || port > 65535) return -1;
  const auto& ws = WinAPI().Ws2_32;
  NetworkLock lock;
  if (g_Net.listenHandle != -1) return -1;
  const int handle = NewConnection();
  if (handle < 0) return -1;
  NetworkConnection* c = Find(handle);
  c->socket = ws.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  c->hasSocket = c->socket != INVALID_SOCKET;
  sockaddr_in address;
  FillBytes(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = ws.htons((u_short)port);
  address.sin_addr.s_addr = INADDR_ANY;
  // The conditions run left to right and stop at the first failure. FD_ACCEPT is selected before
  // listen, so the event is in place when the first peer arrives.
  if (!c->hasSocket || ws.bind(c->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
      ws.WSAAsyncSelect(c->socket, g_Net.window, kSocketMessage, FD_ACCEPT) == SOCKET_ERROR ||
      ws.listen(c->socket, SOMAXCONN) == SOCKET_ERROR) {
    LogNetworkError(u"接続待ちの準備に失敗しました");
    FreeTypedHandle(handle, 0, 0);
    return -1;
  }
  c->valid = 1;
  c->listening = 1;
  c->open = 1;
  g_Net.listenHandle = handle;
  return 0;
}

int StopListenNetWork() {
  if (!g_Net.initialized) return -1;
  NetworkLock lock;
  if (g_Net.listenHandle == -1) return -1;
  FreeTypedHandle(g_Net.listenHandle, 0, 0);
  g_Net.listenHandle = -1;
  return 0;
}

// The four address bytes are in written order, 127, 0, 0, 1 for loopback. The handle comes back
// while the connection is still being made; GetNetWorkAcceptState gives 0 until FD_CONNECT arrives
// through the pump, then 1.
int ConnectNetWork(const uint8_t address[4], int port) {
  if (!g_Net.initialized || !address || port < 0 || port > 65535) return -1;
  const auto& ws = WinAPI().Ws2_32;
  NetworkLock lock;
  const int handle = NewConnection();
  if (handle < 0) return -1;
  NetworkConnection* c = Find(handle);
  c->socket = ws.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  c->hasSocket = c->socket != INVALID_SOCKET;
  sockaddr_in peer;
  FillBytes(&peer, 0, sizeof peer);
  peer.sin_family = AF_INET;
  peer.sin_port = ws.htons((u_short)port);
  CopyBytes(&peer.sin_addr, address, 4);
  // WSAAsyncSelect makes the socket non-blocking, so it must precede connect. WSAEWOULDBLOCK from
  // connect is then the normal answer and not a failure.
  const bool started =
      c->hasSocket &&
      ws.WSAAsyncSelect(c->socket, g_Net.window, kSocketMessage, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) !=
          SOCKET_ERROR &&
      (ws.connect(c->socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 ||
       ws.WSAGetLastError() == WSAEWOULDBLOCK);
  if (!started) {
    LogNetworkError(u"接続に失敗しました");
    FreeTypedHandle(handle, 0, 0);
    return -1;
  }
  CopyBytes(c->address, address, 4);
  c->port = port;
  c->valid = 1;
  c->open = 1;
  return handle;
}

int CloseNetWork(int handle) {
  if (!g_Net.initialized) return -1;
  NetworkLock lock;
  if (!Find(handle)) return -1;
  return FreeTypedHandle(handle, 0, 0);
}

// Hands out each accepted connection once, in order of arrival, and returns -1 when none is
// waiting.
int GetNewAcceptNetWork() {
  if (!g_Net.initialized) return -1;
  NetworkLock lock;
  HandleTypeEntry* entry = GetHandleTypeEntry(kNetworkType);
  // The list runs newest first: the oldest waiting connection is the last one found.
  NetworkConnection* oldest = nullptr;
  for (HandleNode* node = entry->allHead.next; node && node != &entry->allTail; node = node->next) {
    NetworkConnection* c = static_cast<NetworkConnection*>(node->data);
    if (c && c->newlyAccepted) oldest = c;
  }
  if (!oldest) return -1;
  oldest->newlyAccepted = 0;
  return oldest->header.handle;
}

int GetNetWorkAcceptState(int handle) {
  if (!g_Net.initialized) return -1;
  NetworkLock lock;
  const NetworkConnection* c = Find(handle);
  if (!c || !c->valid || c->error || !c->open) return -1;
  return c->connected ? 1 : 0;
}

// Counts bytes of complete messages added together: messages of 10 and 20 bytes give 30, with no
// boundary between them.
int GetNetWorkDataLength(int handle) {
  if (!g_Net.initialized) return -1;
  NetworkLock lock;
  const NetworkConnection* c = Find(handle);
  return c && c->valid ? c->received : -1;
}

// All or nothing: asking for more than GetNetWorkDataLength reports takes nothing and returns -1.
// Reads need not match message lengths, and data stays readable after the peer closes.
int NetWorkRecv(int handle, void* buffer, int length) {
  if (!g_Net.initialized || length < 0 || (length > 0 && !buffer)) return -1;
  NetworkLock lock;
  NetworkConnection* c = Find(handle);
  if (!c || !c->valid || length > c->received) return -1;
  if (GetRingBufferData(&c->receiveRing, buffer, length, 0) != 0) return -1;
  c->received -= length;
  return 0;
}

int NetWorkSend(int handle, const void* data, int length) {
  if (!g_Net.initialized || length < 0 || (length > 0 && !data)) return -1;
  {
    NetworkLock lock;
    NetworkConnection* c = Find(handle);
    if (!c || !c->valid || c->error || c->listening) return -1;
    if (AddRingBufferData(&c->sendRing, data, length) != 0) return -1;
    c->queued += length;
  }
  // The result is ignored because the bytes are already queued; a socket that cannot take them now
  // gets them on a later FD_WRITE.
  SendSocket(handle);
  return 0;
}

}  // namespace ReRaz
