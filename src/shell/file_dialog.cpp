/*
 * Shows GTK's native file chooser without blocking and answers the page's call from the response
 * signal. Setup runs in one pass: the chooser, its filters, the starting location, then a heap
 * state that carries the reply and belongs to the signal connection. The response handler turns
 * the choice into JSON, resolves the reply and drops the dialog's last reference, which ends the
 * connection and frees the state.
 */
#include "shell/file_dialog.hpp"

#include <string>
#include <string_view>

#include "platform/dir_list.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/page_transport.hpp"
#include "util/json.hpp"

namespace zv::shell {
namespace {

struct DialogState {
  std::shared_ptr<ReplyCore> reply;
  bool multiple = false;
};

// A cancel or a closed dialog leaves the result null, so the page gets a normal answer and not an
// error. With multiple set, even a single chosen file comes back as a list.
void cb_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* st = static_cast<DialogState*>(data);
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* fc = GTK_FILE_CHOOSER(dialog);
    if (st->multiple) {
      result = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(fc);
      for (GSList* f = files; f; f = f->next) result.push_back(static_cast<const char*>(f->data));
      g_slist_free_full(files, g_free);
    } else if (GCharPtr f{gtk_file_chooser_get_filename(fc)}) {
      result = f.get();
    }
  }
  st->reply->resolve(to_json_text(result));
  // The dialog's last reference: it goes, and with it this state.
  g_object_unref(dialog);
}

bool is_folder(const std::string& path) {
  auto st = platform::stat_path(path);
  return st.error == 0 && st.is_dir;
}

// An existing folder is simply opened. For a save to /home/u/notes.md the chooser opens /home/u
// and suggests notes.md; a bare notes.md has the dirname "." and leaves the folder to GTK. When
// opening, a missing file is not selected, though its folder still applies if it exists.
void apply_default_path(GtkFileChooser* fc, bool save, const std::string& def) {
  if (def.empty()) return;
  if (is_folder(def)) {
    gtk_file_chooser_set_current_folder(fc, def.c_str());
    return;
  }
  GCharPtr dir(g_path_get_dirname(def.c_str()));
  GCharPtr base(g_path_get_basename(def.c_str()));
  if (std::string_view(dir.get()) != "." && is_folder(dir.get())) gtk_file_chooser_set_current_folder(fc, dir.get());
  if (save)
    gtk_file_chooser_set_current_name(fc, base.get());
  else if (platform::stat_path(def).error == 0)
    gtk_file_chooser_set_filename(fc, def.c_str());
}

}  // namespace

void show_file_dialog(GtkWindow* parent, bool save, const FileDialogOptions& o, std::shared_ptr<ReplyCore> reply) {
  bool multiple = !save && o.multiple;
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                     : (o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN);
  std::string title = o.title.empty() ? (save ? "Save File" : "Open File") : o.title;
  GtkFileChooserNative* d =
      gtk_file_chooser_native_new(title.c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const auto& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : case_insensitive_glob(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
  }
  apply_default_path(fc, save, o.default_path);
  // The closure's destroy callback frees the state, so it goes with the connection even if no
  // response came. Dropping the last reference to an unanswered ReplyCore then rejects the call.
  g_signal_connect_data(d, "response", G_CALLBACK(cb_dialog_response), new DialogState{std::move(reply), multiple},
                        [](gpointer p, GClosure*) { delete static_cast<DialogState*>(p); }, GConnectFlags(0));
  // Not gtk_native_dialog_run: the main loop keeps running while it is open.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

}  // namespace zv::shell
