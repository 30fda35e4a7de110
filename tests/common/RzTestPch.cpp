// Compiles tests/common/RzTestPch.h once per build tree; test targets reuse it.
