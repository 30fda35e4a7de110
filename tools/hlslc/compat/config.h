/* Configuration of the bundled shader compiler for a native Linux (GCC) build. */
#define PACKAGE_NAME "vkd3d"
#define PACKAGE_STRING "vkd3d 1.14"
#define PACKAGE_VERSION "1.14"
#define HAVE_SYNC_ADD_AND_FETCH 1
#define HAVE_SYNC_BOOL_COMPARE_AND_SWAP 1
#define HAVE_ATOMIC_EXCHANGE_N 1
#define HAVE_BUILTIN_CLZ 1
#define HAVE_BUILTIN_ADD_OVERFLOW 1
