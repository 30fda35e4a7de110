// The network layer: dormant until started (as in the program), and over
// loopback through the test-only start, with a plain blocking socket as the peer.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/RzASyncLoad.h"
#include "Input/RzNetwork.h"
#include "Core/RzThread.h"
#include "Core/Windows/RzWinApi.h"
#include "Input/Windows/RzNetworkInternalWin.h"

using namespace ReRaz;

namespace {

TEST(NetworkDormant, EveryOperationAnswersAtOnce) {
  WinAPI();
  EXPECT_EQ(-1, RecvSocket(0x0A000001));
  EXPECT_EQ(-1, SendSocket(0x0A000001));
  EXPECT_EQ(-1, AcceptNetWork());
  EXPECT_EQ(-1, PreparationListenNetWork(30000));
  const uint8_t loopback[4] = {127, 0, 0, 1};
  EXPECT_EQ(-1, ConnectNetWork(loopback, 30000));
  EXPECT_EQ(-1, NetWorkSend(0x0A000001, "x", 1));
  EXPECT_EQ(0, ProcessNetworkMessages(1));
  EXPECT_EQ(0, HandleSocketNotification(nullptr, 0x505, 0, FD_READ));
  EXPECT_EQ(0, TerminateNetwork());
}

// A started layer listening on a loopback port, and one accepted peer.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinAPI();
    WSADATA data;
    ASSERT_EQ(0, ::WSAStartup(MAKEWORD(2, 2), &data));
    // Handles are checked on the engine's main thread: this one.
    ASSERT_EQ(0, InitializeASyncLoad(GetCurrentEngineThreadId()));
    ASSERT_EQ(0, InitializeNetwork());
    // A port of this process's own; another test program may hold one.
    for (int i = 0; i < 50 && port_ == 0; ++i) {
      const int port = 20000 + (int)((::GetCurrentProcessId() * 7 + i * 131) % 40000);
      if (PreparationListenNetWork(port) == 0) port_ = port;
    }
    ASSERT_NE(0, port_);
    peer_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(INVALID_SOCKET, peer_);
    DWORD timeout = 10000;  // a broken layer must not hang the test
    ::setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    BOOL noDelay = TRUE;  // each send goes out as its own segment
    ::setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = ::htons((u_short)port_);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::connect(peer_, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_TRUE(PumpUntil([&] { return (handle_ = GetNewAcceptNetWork()) != -1; }));
    EXPECT_EQ(1, GetNetWorkAcceptState(handle_));
    EXPECT_EQ(-1, GetNewAcceptNetWork());
  }
  void TearDown() override {
    if (peer_ != INVALID_SOCKET) ::closesocket(peer_);
    EXPECT_EQ(0, TerminateNetwork());
    SetNetworkMaxMessageSize(kDefaultNetworkMaxMessageSize);
    TerminateASyncLoad();
    ::WSACleanup();
  }
  // Pumps the layer until the condition holds (false after many tries).
  template <typename Condition>
  bool PumpUntil(Condition condition) {
    for (int i = 0; i < 5000; ++i) {
      ProcessNetworkMessages(1);
      if (condition()) return true;
      ::Sleep(1);
    }
    return false;
  }
  // A few rounds of pumping, for what must not happen.
  void PumpAWhile() {
    for (int i = 0; i < 50; ++i) {
      ProcessNetworkMessages(1);
      ::Sleep(1);
    }
  }
  void PeerSend(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ((int)bytes.size(), ::send(peer_, reinterpret_cast<const char*>(bytes.data()), (int)bytes.size(), 0));
  }
  static std::vector<uint8_t> Prefix(uint32_t length) {
    return {(uint8_t)length, (uint8_t)(length >> 8), (uint8_t)(length >> 16), (uint8_t)(length >> 24)};
  }

  int port_ = 0;
  SOCKET peer_ = INVALID_SOCKET;
  int handle_ = -1;
};

TEST_F(LoopbackTest, AMessageSplitAcrossSegmentsArrivesOnceWhole) {
  std::vector<uint8_t> first = Prefix(16);
  for (uint8_t i = 0; i < 8; ++i) first.push_back(i);
  PeerSend(first);
  PumpAWhile();
  EXPECT_EQ(0, GetNetWorkDataLength(handle_));
  PeerSend({8, 9, 10, 11, 12, 13, 14, 15});
  ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle_) != 0; }));
  EXPECT_EQ(16, GetNetWorkDataLength(handle_));
  uint8_t got[16];
  EXPECT_EQ(-1, NetWorkRecv(handle_, got, 17));
  ASSERT_EQ(0, NetWorkRecv(handle_, got, 16));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i, got[i]);
  EXPECT_EQ(0, GetNetWorkDataLength(handle_));

  // Two messages in one segment, and an empty one between them.
  std::vector<uint8_t> two = Prefix(3);
  two.insert(two.end(), {'a', 'b', 'c'});
  const std::vector<uint8_t> empty = Prefix(0);
  two.insert(two.end(), empty.begin(), empty.end());
  const std::vector<uint8_t> second = Prefix(2);
  two.insert(two.end(), second.begin(), second.end());
  two.insert(two.end(), {'d', 'e'});
  PeerSend(two);
  ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle_) == 5; }));
  char text[6] = {};
  ASSERT_EQ(0, NetWorkRecv(handle_, text, 5));
  EXPECT_STREQ("abcde", text);
}

TEST_F(LoopbackTest, APrefixAboveTheMaximumClosesTheConnection) {
  ASSERT_EQ(-1, SetNetworkMaxMessageSize(0));
  ASSERT_EQ(0, SetNetworkMaxMessageSize(64));
  EXPECT_EQ(64, GetNetworkMaxMessageSize());
  // Exactly the maximum is a message.
  std::vector<uint8_t> largest = Prefix(64);
  largest.resize(4 + 64, 0x5A);
  PeerSend(largest);
  ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle_) == 64; }));
  // One byte more closes the connection.
  PeerSend(Prefix(65));
  ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle_) == -1; }));
  char byte;
  EXPECT_GE(0, ::recv(peer_, &byte, 1, 0)) << "the peer sees the close";
  // The pump deletes the connection in error.
  ProcessNetworkMessages(1);
  EXPECT_EQ(-1, GetNetWorkDataLength(handle_));
}

TEST_F(LoopbackTest, SentBytesGoOutWithTheirLength) {
  const char data[] = "0123456789";
  ASSERT_EQ(0, NetWorkSend(handle_, data, 10));
  uint8_t got[14];
  int have = 0;
  for (int tries = 0; have < 14 && tries < 100; ++tries) {
    ProcessNetworkMessages(0);
    const int n = ::recv(peer_, reinterpret_cast<char*>(got) + have, 14 - have, 0);
    if (n <= 0) break;
    have += n;
  }
  ASSERT_EQ(14, have);
  EXPECT_EQ(0, std::memcmp(Prefix(10).data(), got, 4));
  EXPECT_EQ(0, std::memcmp(data, got + 4, 10));
  // The peer's close shows as an invalid state; the layer answers -1 for
  // a handle that is not a connection.
  EXPECT_EQ(-1, NetWorkSend(0x0A7FFFFF, data, 1));
  EXPECT_EQ(-1, NetWorkRecv(handle_, nullptr, 1));
  ::closesocket(peer_);
  peer_ = INVALID_SOCKET;
  EXPECT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle_) == -1; }));
}

}  // namespace
