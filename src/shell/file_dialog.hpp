#pragma once
// Native open and save dialogs, shown without a nested loop: the back end
// keeps running while one is open, and the page's call is answered with the
// chosen path, the list of paths (multiple) or null.
#include <gtk/gtk.h>

#include <memory>

#include "shell/dialog_options.hpp"

namespace zv::shell {

class ReplyCore;

void show_file_dialog(GtkWindow* parent, bool save, const FileDialogOptions& options,
                      std::shared_ptr<ReplyCore> reply);

}  // namespace zv::shell
