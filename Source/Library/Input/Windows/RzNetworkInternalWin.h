// The network layer's start. Nothing in the program starts the layer; tests
// start it this way to run it over loopback.
#pragma once

namespace ReRaz {

// Winsock, handle type 10 and the hidden network window. 0, or -1 with
// nothing left started.
int InitializeNetwork();

}  // namespace ReRaz
