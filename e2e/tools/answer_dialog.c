/* Answers a native file dialog of the program under test, for the end-to-end
 * tests: waits for a top-level window titled TITLE, gives it the keyboard
 * focus, optionally replaces the file name with NAME (ASCII) and presses
 * Return, all through XTest as a user's keyboard would.
 * Usage: answer_dialog TITLE [NAME]   (exits 0 once Return was sent) */
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static Window find_titled(Display* dpy, Window w, const char* title) {
  char* name = NULL;
  if (XFetchName(dpy, w, &name) && name) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes a;
    if (same && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; i++) found = find_titled(dpy, kids[i], title);
    if (kids) XFree(kids);
  }
  return found;
}

static void key(Display* dpy, KeySym sym, int shift, int ctrl) {
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (!code) return;
  KeyCode sh = XKeysymToKeycode(dpy, XK_Shift_L), ct = XKeysymToKeycode(dpy, XK_Control_L);
  if (ctrl) XTestFakeKeyEvent(dpy, ct, True, 0);
  if (shift) XTestFakeKeyEvent(dpy, sh, True, 0);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  if (shift) XTestFakeKeyEvent(dpy, sh, False, 0);
  if (ctrl) XTestFakeKeyEvent(dpy, ct, False, 0);
  XSync(dpy, False);
  usleep(15000);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) return 3;
  Window w = 0;
  for (int i = 0; i < 400 && !w; i++) {
    w = find_titled(dpy, DefaultRootWindow(dpy), argv[1]);
    if (!w) usleep(50000);
  }
  if (!w) {
    fprintf(stderr, "answer_dialog: no window titled %s\n", argv[1]);
    return 1;
  }
  usleep(500000); /* let the dialog settle on its default name */
  XRaiseWindow(dpy, w);
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  XSync(dpy, False);
  usleep(200000);
  if (argc > 2) {
    key(dpy, XK_a, 0, 1);
    for (const char* p = argv[2]; *p; p++) {
      KeySym sym = (KeySym)(unsigned char)*p;
      KeyCode code = XKeysymToKeycode(dpy, sym);
      int shift = code && XkbKeycodeToKeysym(dpy, code, 0, 0) != sym;
      key(dpy, sym, shift, 0);
    }
  }
  key(dpy, XK_Return, 0, 0);
  XCloseDisplay(dpy);
  return 0;
}
