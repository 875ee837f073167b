#pragma once
// The shell's own component commands ("plugin:<component>|<command>"), rows of
// one table: event subscriptions, closing and destroying the caller's own
// window, and the open and save dialogs. Each is checked against the page
// permission set for the calling window first, and its arguments are read
// with the record reader's texts.
#include <memory>
#include <span>
#include <string_view>
#include <variant>

#include "api/call.hpp"
#include "util/json.hpp"

namespace zv::shell {

struct ShellCore;
struct WindowRec;
class ReplyCore;

// Arguments nested deeper than this are refused before any row reads them.
inline constexpr std::size_t kMaxComponentArgDepth = 64;

struct ComponentCall {
  ShellCore& core;
  WindowRec& rec;
  std::string_view name;
  const std::variant<Json, RawBody>& args;
  std::shared_ptr<ReplyCore> reply;
};

struct ComponentRow {
  std::string_view name;
  void (*run)(ComponentCall& call);
};

std::span<const ComponentRow> component_table();

// Answers the call: the row's answer, a refusal of the permission set, an
// argument error, or "Command {} not found".
void run_component_command(ShellCore& core, WindowRec& rec, std::string_view name,
                           const std::variant<Json, RawBody>& args, std::shared_ptr<ReplyCore> reply);

// Whether v holds containers nested more than limit deep. Looks at most limit
// levels down, and keeps nothing per element of a long flat list.
bool nested_deeper_than(const Json& v, std::size_t limit);

}  // namespace zv::shell
