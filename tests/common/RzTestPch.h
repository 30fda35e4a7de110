// The precompiled header of every test target (cmake/Testing.cmake): GoogleTest
// and the standard headers most tests use. Nothing of the engine or the
// platform: a test includes those itself, in the order it needs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
