// The engine's TCP layer: connections are handles of type 10 over Winsock,
// driven by socket notifications to a hidden network window and pumped with
// the engine's messages. Every message on the wire is a 32-bit little-endian
// length followed by that many bytes; received bytes count as ready once
// their whole message is in.
//
// The program never starts this layer: until it is started every socket
// operation below returns -1 and the others 0.
#pragma once

#include <cstdint>

namespace ReRaz {

// The largest message a peer may announce. A longer length prefix closes the
// connection (its handle is then in error and goes with the next pump):
// without a limit, four bytes from the peer would size the receive buffer.
constexpr int32_t kDefaultNetworkMaxMessageSize = 16 * 1024 * 1024;
// 0, or -1 for a size below 1. Applies to messages that start after the call.
int SetNetworkMaxMessageSize(int32_t bytes);
int32_t GetNetworkMaxMessageSize();

// Listens on every interface at the port; accepted connections become new
// handles (GetNewAcceptNetWork). 0 or -1; one listener at a time.
int PreparationListenNetWork(int port);
int StopListenNetWork();
// Starts a connection to an IPv4 address; the handle, or -1.
int ConnectNetWork(const uint8_t address[4], int port);
int CloseNetWork(int handle);
// A connection accepted since the last call, or -1.
int GetNewAcceptNetWork();
// 1 connected, 0 still connecting, -1 invalid, in error or closed by the peer.
int GetNetWorkAcceptState(int handle);
// Bytes of complete messages waiting to be read; -1 for an invalid handle.
int GetNetWorkDataLength(int handle);
// Takes length bytes of received messages; -1 when fewer are ready.
int NetWorkRecv(int handle, void* buffer, int length);
// Queues the bytes as a message and starts sending. 0 or -1.
int NetWorkSend(int handle, const void* data, int length);

// The message pump's step: with flag 1 first deletes connections in error
// (and closed ones marked for it), then dispatches the network window's
// messages. 0.
int ProcessNetworkMessages(int flag);
// A socket notification (message 0x505, wParam the socket, lParam the event).
intptr_t HandleSocketNotification(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Accepts a pending connection on the listener; 1 or -1.
int AcceptNetWork();
int RecvSocket(int handle);
int SendSocket(int handle);
// Logs the formatted text with the last Winsock error. -1.
int LogNetworkError(const char16_t* format, ...);
int TerminateNetwork();

}  // namespace ReRaz
