#pragma once
// Keeps the web views' preferred colour scheme in step with the desktop's.
// WebKit takes it from GTK's settings (a dark preference or a "-dark" theme
// name); the freedesktop appearance setting, where a desktop portal serves it,
// is written into those settings as it changes. Main thread only.

namespace zv::shell {

// Starts following once; later calls do nothing.
void follow_desktop_theme();

}  // namespace zv::shell
