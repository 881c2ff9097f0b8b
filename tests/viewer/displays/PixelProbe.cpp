#include "PixelProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace circuitcast::testing {

namespace {
// The lowest set bit of a channel's mask and the channel's value scaled to 0..255.
int Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255u / max);
}
}  // namespace

bool PixelProbe::Grab(const wxWindow& window, wxPoint origin) {
  // A connection of its own: the toolkit's requests reach the server first,
  // and what the root window returns includes every window shown on it.
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return false;
  const wxPoint from = window.ClientToScreen(origin);
  const int width = bitmap.GetWidth();
  const int height = bitmap.GetHeight();
  const int screen = DefaultScreen(display.get());
  if (from.x < 0 || from.y < 0 || from.x + width > DisplayWidth(display.get(), screen) ||
      from.y + height > DisplayHeight(display.get(), screen))
    return false;
  XImage* shot = XGetImage(display.get(), RootWindow(display.get(), screen), from.x, from.y,
                           static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (shot == nullptr) return false;
  image.Create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      image.SetRGB(x, y, static_cast<unsigned char>(Channel(pixel, shot->red_mask)),
                   static_cast<unsigned char>(Channel(pixel, shot->green_mask)),
                   static_cast<unsigned char>(Channel(pixel, shot->blue_mask)));
    }
  XDestroyImage(shot);
  return true;
}

}  // namespace circuitcast::testing
