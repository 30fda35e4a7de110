// What a Theora clip's frame should show, worked out apart from the engine:
// libtheora's own decode (its newer interface) of frame k, the picture cut
// out of the coded frame at the stream's offset with each pixel's chroma
// taken where the chroma layout puts it, and the two limited-range BT.601
// rules a picture is converted by on the CPU (the integer table rule of
// 4:2:0 and the per-pixel float rule of the other layouts).
#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace rzmovie {

struct ReferencePicture {
  int width = 0, height = 0;  // the picture
  int x = 0, y = 0;           // its offset in the coded frame, from the top left
  th_pixel_fmt layout = TH_PF_420;
  std::vector<uint8_t> luma, u, v;  // per pixel of the picture, row by row
};

// Frame k of the clip (the k-th picture packet), or false.
inline bool DecodeReferenceFrame(const std::vector<uint8_t>& clip, int k, ReferencePicture* out) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, (long)clip.size());
  std::memcpy(buffer, clip.data(), clip.size());
  ogg_sync_wrote(&sync, (long)clip.size());
  th_info info;
  th_comment comment;
  th_info_init(&info);
  th_comment_init(&comment);
  th_setup_info* setup = nullptr;
  th_dec_ctx* decoder = nullptr;
  ogg_stream_state stream;
  bool haveStream = false, done = false;
  int headers = 0, pictures = 0;
  ogg_page page;
  while (!done && ogg_sync_pageout(&sync, &page) == 1) {
    if (!haveStream) {
      if (!ogg_page_bos(&page)) continue;
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      haveStream = true;
    } else if (ogg_page_serialno(&page) != stream.serialno) {
      continue;
    }
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (!done && ogg_stream_packetout(&stream, &packet) == 1) {
      if (headers < 3) {
        if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) {
          // Not Theora: try the next stream that begins.
          ogg_stream_clear(&stream);
          haveStream = false;
          break;
        }
        if (++headers == 3) decoder = th_decode_alloc(&info, setup);
        continue;
      }
      if (!decoder || th_decode_packetin(decoder, &packet, nullptr) < 0) break;
      if (pictures++ < k) continue;
      th_ycbcr_buffer planes;
      th_decode_ycbcr_out(decoder, planes);
      const int shiftX = info.pixel_fmt == TH_PF_444 ? 0 : 1, shiftY = info.pixel_fmt == TH_PF_420 ? 1 : 0;
      out->width = (int)info.pic_width;
      out->height = (int)info.pic_height;
      out->x = (int)info.pic_x;
      out->y = (int)info.pic_y;
      out->layout = info.pixel_fmt;
      out->luma.clear();
      out->u.clear();
      out->v.clear();
      for (int row = out->y; row < out->y + out->height; ++row) {
        for (int col = out->x; col < out->x + out->width; ++col) {
          const ptrdiff_t chroma = (ptrdiff_t)(row >> shiftY) * planes[1].stride + (col >> shiftX);
          out->luma.push_back(planes[0].data[(ptrdiff_t)row * planes[0].stride + col]);
          out->u.push_back(planes[1].data[chroma]);
          out->v.push_back(planes[2].data[chroma]);
        }
      }
      done = true;
    }
  }
  if (decoder) th_decode_free(decoder);
  th_setup_free(setup);
  if (haveStream) ogg_stream_clear(&stream);
  th_comment_clear(&comment);
  th_info_clear(&info);
  ogg_sync_clear(&sync);
  return done;
}

inline uint8_t ClampLevel(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// 0xAARRGGBB, alpha 255. The table rule: (19070 (Y - 16) + term) >> 14.
inline uint32_t TableRulePixel(int y, int u, int v) {
  const int luma = 19070 * (y - 16);
  u -= 128;
  v -= 128;
  const uint8_t b = ClampLevel((luma + 33062 * u) >> 14);
  const uint8_t g = ClampLevel((luma - 6406 * u - 13320 * v + 1024) >> 14);
  const uint8_t r = ClampLevel((luma + 26148 * v) >> 14);
  return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

// The float rule, truncated: Y' = (Y - 16) 1.164 and the chroma terms.
inline uint32_t FloatRulePixel(int y, int u, int v) {
  const float luma = ((float)y - 16.0f) * 1.164f;
  const float fu = (float)u - 128.0f, fv = (float)v - 128.0f;
  auto level = [](float f) { return ClampLevel((int)f); };
  const uint8_t b = level(luma + 2.018f * fu);
  const uint8_t g = level(luma - 0.391f * fu - 0.813f * fv);
  const uint8_t r = level(luma + 1.596f * fv);
  return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

// The picture converted pixel by pixel by one of the rules, row by row.
inline std::vector<uint32_t> ConvertReference(const ReferencePicture& p, uint32_t (*rule)(int, int, int)) {
  std::vector<uint32_t> out(p.luma.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = rule(p.luma[i], p.u[i], p.v[i]);
  return out;
}

}  // namespace rzmovie
