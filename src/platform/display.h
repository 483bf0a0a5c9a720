#pragma once

namespace tessal::platform {

// True when the session has no display server the toolkit could show windows
// on (a Linux console or a service session: neither DISPLAY nor
// WAYLAND_DISPLAY set). Windows always has its desktop: false there.
bool no_display_server();

// True when the system composes the screen from every window's own pixels,
// so a window's per-pixel alpha and its opacity show as drawn: Windows'
// desktop composition, always on since Windows 8 (Wine's desktop answers no).
// The POSIX build answers yes: its toolkit draws a translucent window's pixels
// on a display without a compositor too.
bool desktop_composed();

}  // namespace tessal::platform
