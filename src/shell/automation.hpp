#pragma once
// WebDriver sessions (--automation only): the session is told the program's
// name and version and drives the first editor window.
#include <webkit2/webkit2.h>

namespace zv::shell {

struct ShellCore;

void allow_automation(ShellCore& core, WebKitWebContext* web);

}  // namespace zv::shell
