// Memory images: set-up with any sizes and flags, views, plain fills, copies
// from base images and from other memory images, all on canary-bordered
// pixels. Nothing may be written outside the view drawn into.
#include <cstdint>

#include "FuzzMemImg.h"
#include "Image/RzBaseImage.h"

using namespace ReRaz;

namespace {

// Ranges from 1 to 40 and is never zero, so the offsets later taken modulo the width and height
// never divide by zero.
int SmallSize(FuzzInput& in) { return 1 + in.Byte() % 40; }

PixelRect AnyRect(FuzzInput& in) {
  return PixelRect{(int32_t)in.U32(), (int32_t)in.U32(), (int32_t)in.U32(), (int32_t)in.U32()};
}

// Sometimes a small value, sometimes any 32-bit one.
int32_t Coord(FuzzInput& in) {
  // A pick below 200 (of 256) gives a signed byte, -128 to 127, which lands on and just around
  // images at most 40 pixels a side.
  const uint8_t pick = in.Byte();
  return pick < 200 ? (int32_t)(int8_t)in.Byte() : (int32_t)in.U32();
}

void MakeBaseImage(FuzzInput& in, BaseImage* b) {
  const int w = SmallSize(in), h = SmallSize(in);
  switch (in.Byte() % 4) {
    case 0: CreateArgb32BaseImage(w, h, b); break;
    case 1: CreateXrgb32BaseImage(w, h, b); break;
    case 2: CreatePal8BaseImage(w, h, b, in.Byte() & 1); break;
    default:
      // The block is made for 32-bit pixels and then relabelled as 16-bit with pitch w * 2, so the
      // rows need only half the room: a width of 10 uses 20 bytes a row where the 32-bit image
      // needed at least 40.
      CreateXrgb32BaseImage(w, h, b);
      InitRgb565ColorData(&b->Color);
      b->Pitch = w * 2;
      break;
  }
  for (int i = 0; i < 256; ++i)
    b->Color.Palette[i] = PaletteEntry{in.Byte(), in.Byte(), in.Byte(), in.Byte()};
  if (b->Pixels)
    for (int64_t i = 0; i < (int64_t)b->Pitch * b->Height; ++i) b->Pixels[i] = in.Byte();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  // Set-up with any sizes; only those that fit in a few megabytes are tried
  // when they would pass.
  {
    const int w = (int)in.U32(), h = (int)in.U32(), pitch = (int)in.U32(), type = (int)(int8_t)in.Byte();
    const int64_t rowBytes = (int64_t)(w > 0 ? w : 1) * 4, rows = h > 0 ? h : 1;
    const int64_t widest = pitch > rowBytes ? pitch : rowBytes;
    // Dividing the limit instead of multiplying keeps the test free of overflow: a width of 1024
    // with no larger pitch makes 4096-byte rows, so up to 1024 rows pass.
    const bool small = widest <= (1 << 22) && rows <= (1 << 22) / widest;
    if (small || w <= 0 || h <= 0 || type < 0 || type > 3) {
      MemImg m{};
      // A return of 0 is success; after any other result Base must still be null. TerminateMemImg
      // runs either way, so it must accept an image whose set-up was refused.
      if (InitializeMemImg(&m, w, h, pitch, in.U32(), type, in.Byte() & 1, in.Byte() & 1, in.Byte() & 1, nullptr) == 0)
        FillMemImgBox(&m, nullptr, in.U32());
      else if (m.Base != nullptr)
        std::abort();
      TerminateMemImg(&m);
    }
  }
  const int type = in.Byte() % 4, palette = in.Byte() & 1, alpha = in.Byte() & 1;
  const int w = SmallSize(in), h = SmallSize(in);
  GuardedImage dest;
  // The view's offset falls inside the image, but its size may be zero or run past the edge: with
  // w 10, offset 9 and width 10 ask for columns 9 to 18.
  if (!dest.Make(w, h, type, palette, alpha, in.U32(), in.Byte() % w, in.Byte() % h, in.Byte() % (w + 1),
                 in.Byte() % (h + 1), in))
    return 0;
  GuardedImage other;
  const bool haveOther = other.Make(SmallSize(in), SmallSize(in), in.Byte() % 4, in.Byte() & 1, in.Byte() & 1,
                                    in.U32(), 0, 0, 1, 1, in);
  while (in.size) {
    // Taken anew each round, so the check at the end judges this one operation against what
    // earlier rounds left.
    const std::vector<uint8_t> before = dest.Snapshot();
    switch (in.Byte() % 5) {
      case 0: {
        const PixelRect r = AnyRect(in);
        FillMemImgBox(&dest.view, in.Byte() & 1 ? &r : nullptr, in.U32());
        break;
      }
      case 1: {
        // Both start zeroed because both are disposed below, even when no alpha image was made.
        BaseImage b{}, a{};
        MakeBaseImage(in, &b);
        const bool withAlpha = in.Byte() & 1;
        if (withAlpha) MakeBaseImage(in, &a);
        BltBaseImageToMemImg(&b, withAlpha ? &a : nullptr, &dest.view, Coord(in), Coord(in), Coord(in), Coord(in),
                             Coord(in), Coord(in), in.Byte() & 1);
        DisposeBaseImage(&b);
        DisposeBaseImage(&a);
        break;
      }
      case 2:
        if (haveOther) {
          const PixelRect r = AnyRect(in);
          BltMemImgToMemImg(&dest.view, &other.image, in.Byte() & 1 ? &r : nullptr, Coord(in), Coord(in));
        }
        break;
      case 3: {
        // Views of views, refused or made, released again.
        MemImg v{}, vv{};
        MakeDerivedMemImg(&v, &dest.view, Coord(in), Coord(in), Coord(in), Coord(in));
        MakeDerivedMemImg(&vv, &v, Coord(in), Coord(in), Coord(in), Coord(in));
        // Remakes v as a view of vv, which itself came from the old v. However deep the nesting, a
        // fill through vv must stay inside dest.view.
        MakeDerivedMemImg(&v, &vv, Coord(in), Coord(in), Coord(in), Coord(in));
        if (CheckValidMemImg(&vv)) FillMemImgBox(&vv, nullptr, in.U32());
        TerminateMemImg(&v);
        TerminateMemImg(&vv);
        break;
      }
      default:
        SetMemImgKeyColor(&dest.view, in.U32());
        break;
    }
    dest.CheckOutside(before);
  }
  return 0;
}
