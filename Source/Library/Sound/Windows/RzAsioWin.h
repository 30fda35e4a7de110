// Our own declarations of the low-latency driver interface the ASIO output
// talks to (the toolchain ships none): the driver object's methods in their
// slot order, the records they fill, the host callbacks and the sample-type
// numbers. Included by the ASIO output and by the tests' stand-in driver.
// On 64-bit Windows `long` is 32 bits, as the drivers expect.
#pragma once

#include <unknwn.h>

namespace ReRaz {

using D_ASIOBool = long;
using D_ASIOError = long;
using D_ASIOSampleRate = double;
using D_ASIOSampleType = long;

constexpr D_ASIOError kAsioOk = 0;
constexpr D_ASIOError kAsioNotPresent = -1000;
constexpr D_ASIOError kAsioHwMalfunction = -999;
constexpr D_ASIOError kAsioInvalidParameter = -998;
constexpr D_ASIOError kAsioInvalidMode = -997;

struct D_ASIOSamples {
  unsigned long hi, lo;
};
struct D_ASIOTimeStamp {
  unsigned long hi, lo;
};

struct D_ASIOClockSource {
  long index;
  long associatedChannel;
  long associatedGroup;
  D_ASIOBool isCurrentSource;
  char name[32];
};

struct D_ASIOChannelInfo {
  long channel;
  D_ASIOBool isInput;
  D_ASIOBool isActive;
  long channelGroup;
  D_ASIOSampleType type;
  char name[32];
};

struct D_ASIOBufferInfo {
  D_ASIOBool isInput;
  long channelNum;
  void* buffers[2];  // the two halves the driver plays in turn
};

struct D_ASIOCallbacks {
  void (*bufferSwitch)(long doubleBufferIndex, D_ASIOBool directProcess);
  void (*sampleRateDidChange)(D_ASIOSampleRate rate);
  long (*asioMessage)(long selector, long value, void* message, double* opt);
  void* (*bufferSwitchTimeInfo)(void* params, long doubleBufferIndex, D_ASIOBool directProcess);
};

// The driver object; its class id doubles as the interface id.
struct D_IASIO : IUnknown {
  virtual D_ASIOBool STDMETHODCALLTYPE init(void* systemHandle) = 0;
  virtual void STDMETHODCALLTYPE getDriverName(char* name) = 0;
  virtual long STDMETHODCALLTYPE getDriverVersion() = 0;
  virtual void STDMETHODCALLTYPE getErrorMessage(char* text) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE start() = 0;
  virtual D_ASIOError STDMETHODCALLTYPE stop() = 0;
  virtual D_ASIOError STDMETHODCALLTYPE getChannels(long* inputs, long* outputs) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE getLatencies(long* input, long* output) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE getBufferSize(long* minimum, long* maximum, long* preferred,
                                                      long* granularity) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE canSampleRate(D_ASIOSampleRate rate) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE getSampleRate(D_ASIOSampleRate* rate) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE setSampleRate(D_ASIOSampleRate rate) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE getClockSources(D_ASIOClockSource* clocks, long* count) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE setClockSource(long reference) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE getSamplePosition(D_ASIOSamples* position, D_ASIOTimeStamp* stamp) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE getChannelInfo(D_ASIOChannelInfo* info) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE createBuffers(D_ASIOBufferInfo* infos, long channels, long frames,
                                                      D_ASIOCallbacks* callbacks) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE disposeBuffers() = 0;
  virtual D_ASIOError STDMETHODCALLTYPE controlPanel() = 0;
  virtual D_ASIOError STDMETHODCALLTYPE future(long selector, void* opt) = 0;
  virtual D_ASIOError STDMETHODCALLTYPE outputReady() = 0;
};

// Sample types: integers and floats in both byte orders, 32-bit containers
// holding fewer valid bits (right-aligned), and the one-bit stream types.
#define RZ_ASIO_SAMPLE_TYPES(X)                                                                      \
  X(0, "ASIOSTInt16MSB", 16, 16, 0, 1) X(1, "ASIOSTInt24MSB", 24, 24, 0, 1)                          \
  X(2, "ASIOSTInt32MSB", 32, 32, 0, 1) X(3, "ASIOSTFloat32MSB", 32, 32, 1, 1)                        \
  X(4, "ASIOSTFloat64MSB", 64, 64, 1, 1) X(8, "ASIOSTInt32MSB16", 32, 16, 0, 1)                      \
  X(9, "ASIOSTInt32MSB18", 32, 18, 0, 1) X(10, "ASIOSTInt32MSB20", 32, 20, 0, 1)                     \
  X(11, "ASIOSTInt32MSB24", 32, 24, 0, 1) X(16, "ASIOSTInt16LSB", 16, 16, 0, 0)                      \
  X(17, "ASIOSTInt24LSB", 24, 24, 0, 0) X(18, "ASIOSTInt32LSB", 32, 32, 0, 0)                        \
  X(19, "ASIOSTFloat32LSB", 32, 32, 1, 0) X(20, "ASIOSTFloat64LSB", 64, 64, 1, 0)                    \
  X(24, "ASIOSTInt32LSB16", 32, 16, 0, 0) X(25, "ASIOSTInt32LSB18", 32, 18, 0, 0)                    \
  X(26, "ASIOSTInt32LSB20", 32, 20, 0, 0) X(27, "ASIOSTInt32LSB24", 32, 24, 0, 0)                    \
  X(32, "ASIOSTDSDInt8LSB1", 8, 1, 0, 0) X(33, "ASIOSTDSDInt8MSB1", 8, 1, 0, 1)

constexpr D_ASIOSampleType kAsioInt16Lsb = 16;
constexpr D_ASIOSampleType kAsioInt32Lsb = 18;
constexpr D_ASIOSampleType kAsioFloat32Lsb = 19;

}  // namespace ReRaz
