// The shiprain icon as current desktops take a window's icon: the
// _NET_WM_ICON property, the icon at several sizes as 32-bit ARGB pixels,
// which taskbars and docks read instead of the old WM_HINTS pixmap. One
// copy for the demo's window and the front ends' windows; the data are
// rendered from the icon's drawings by scripts/make_icon.sh.
#pragma once

#include <cstddef>
#include <cstdint>

// The property's cardinals: for each size its width, its height and its
// pixels row by row as 0xAARRGGBB, alpha not premultiplied.
struct WindowIconData {
    const std::uint32_t* cardinals;
    std::size_t count;
};
WindowIconData window_icon_data();
