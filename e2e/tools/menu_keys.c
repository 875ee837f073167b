/* Drives the menu bar like a user, for the end-to-end tests: clicks the
 * pointer at X,Y on the screen (a menu title), then types each named key
 * (X key names, "Control_L+q" for a chord) with XTest, so the program sees
 * ordinary input from the X server.
 * Usage: menu_keys X Y [KEY...]   (X Y of -1 -1: no click) */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void key(Display* dpy, const char* name, Bool down) {
  KeySym sym = XStringToKeysym(name);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (!code) {
    fprintf(stderr, "menu_keys: no key %s\n", name);
    exit(2);
  }
  XTestFakeKeyEvent(dpy, code, down, 0);
  XFlush(dpy);
  usleep(30000);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) return 3;
  int x = atoi(argv[1]), y = atoi(argv[2]);
  if (x >= 0 && y >= 0) {
    XTestFakeMotionEvent(dpy, -1, x, y, 0);
    XFlush(dpy);
    usleep(150000);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XFlush(dpy);
    usleep(60000);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XFlush(dpy);
    usleep(400000);
  }
  for (int i = 3; i < argc; i++) {
    char buf[256];
    snprintf(buf, sizeof buf, "%s", argv[i]);
    char* parts[8];
    int n = 0;
    for (char* t = strtok(buf, "+"); t && n < 8; t = strtok(NULL, "+")) parts[n++] = t;
    for (int k = 0; k < n; k++) key(dpy, parts[k], True);
    for (int k = n - 1; k >= 0; k--) key(dpy, parts[k], False);
    usleep(250000); /* a submenu opens on its own time */
  }
  XCloseDisplay(dpy);
  return 0;
}
