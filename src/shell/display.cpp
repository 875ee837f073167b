/*
 * Starts GTK without program arguments and reports failure as an error.
 */
#include "shell/display.hpp"

#include <gtk/gtk.h>

namespace zv::shell {

Result<void> open_display() {
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  return {};
}

}  // namespace zv::shell
