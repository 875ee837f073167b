#pragma once
// The page's command calls: the script-message handler "zorvane" with
// replies. A call is {cmd, args} where args is JSON text or a raw byte body
// ({cmd, body}); a long text comes in pieces ({cmd, args, upload, more}, see
// command_bridge_upload.hpp), each kept and answered until the last;
// component commands ("plugin:…") are the shell's own, everything else goes
// to the program's command handler. Only the program's own page may call.
#include <webkit2/webkit2.h>

#include "util/result.hpp"

namespace zv::shell {

struct ShellCore;

Result<void> connect_command_bridge(ShellCore& core, WebKitUserContentManager* ucm);

}  // namespace zv::shell
