#pragma once
// Runs one command through the real command table and waits for its single
// answer (asynchronous rows answer from a worker thread); from the window
// "main" unless a caller is given, with an app where the command emits events.
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "api/call.hpp"
#include "app.hpp"
#include "commands/bridge.hpp"
#include "state.hpp"

namespace zv::testing_support {

struct Answer {
  bool ok = false;
  std::string json;
};

class PromiseReply : public ReplyHandle {
 public:
  explicit PromiseReply(std::promise<Answer>& p) : p_(p) {}
  void resolve(std::string json_text) override { p_.set_value({true, std::move(json_text)}); }
  void reject(std::string json_text) override { p_.set_value({false, std::move(json_text)}); }

 private:
  std::promise<Answer>& p_;
};

inline Answer call(ManagedState& ms, const std::string& name, Json args, const std::string& caller = "main",
                   AppHandle* app = nullptr) {
  std::promise<Answer> p;
  auto answer = p.get_future();
  CommandCall c;
  c.name = name;
  c.args = std::move(args);
  c.caller_label = caller;
  c.app = app;
  c.reply = std::make_unique<PromiseReply>(p);
  EXPECT_TRUE(dispatch_command(ms, std::move(c)));
  return answer.get();
}

}  // namespace zv::testing_support
