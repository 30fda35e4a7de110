// Image formats told by the first bytes of a file: the signatures the
// decoders recognise their formats by (TGA, which has none at its start, by
// the fields of its header). A file that names a format this way and still
// does not decode is a damaged image, not something else: the graph loader
// asks here before it tries a file as a movie.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

#define RZ_IMAGE_SIGNATURES(X) X(Png) X(Jpeg) X(Bmp) X(Tga) X(Dds) X(Tiff)

enum class ImageSignature : uint8_t {
  None,
#define RZ_IMAGE_SIGNATURE_ENUM(name) name,
  RZ_IMAGE_SIGNATURES(RZ_IMAGE_SIGNATURE_ENUM)
#undef RZ_IMAGE_SIGNATURE_ENUM
};

// The most bytes the identification looks at (a TGA header).
constexpr size_t kImageSignatureBytes = 18;

// The format the first size bytes of a file name (fewer than
// kImageSignatureBytes are enough for the formats whose signature they hold).
ImageSignature IdentifyImageSignature(const uint8_t* head, size_t size);

}  // namespace ReRaz
