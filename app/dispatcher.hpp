#pragma once
// The one entry point of the front end's commands: matches the name, reads
// the arguments by key, runs the command inline or on the worker pool and
// answers through the call's responder.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavix_app {

using Json = nlohmann::ordered_json;

class AppHandle;
struct AppState;
class WorkerPool;

// A failed call: a CmdError object {"message": …} or one of the shell's
// plain strings.
struct CallError {
  Json value;
  static CallError message(std::string text);
  static CallError plain(std::string text);
};

template <class T>
using CmdResult = tavix_core::Result<T, CallError>;

// Delivers one call's answer; may be called from any thread, exactly once.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const Json& value) = 0;
  virtual void reject(const Json& error) = 0;
};

struct Call {
  std::string command;
  // The arguments object; nothing when the call carries a raw-bytes payload.
  std::optional<Json> args;
  std::shared_ptr<Responder> responder;
};

// Reads one command's arguments by key, with the shell's error texts.
class Args {
 public:
  Args(std::string_view command, const std::optional<Json>& args) : command_(command), args_(args) {}

  CmdResult<int64_t> i64(std::string_view key) const;
  CmdResult<uint32_t> u32(std::string_view key) const;
  CmdResult<std::string> string(std::string_view key) const;
  CmdResult<bool> boolean(std::string_view key) const;
  CmdResult<std::vector<int64_t>> i64_list(std::string_view key) const;
  // The value as it stands, for records with readers of their own (`Query`).
  CmdResult<Json> value(std::string_view key) const;
  // "invalid args `key` for command `name`: cause"
  CallError invalid(std::string_view key, std::string_view cause) const;

 private:
  CmdResult<const Json*> find(std::string_view key) const;
  std::string command_;
  const std::optional<Json>& args_;
};

struct Context {
  AppHandle& app;
  std::shared_ptr<AppState> state;  // set when the command takes the state
  const Args& args;
};

using Handler = std::function<CmdResult<Json>(Context&)>;

enum class Mode { Sync, Async };

struct Command {
  std::string name;
  bool needs_state = true;
  Mode mode = Mode::Sync;
  Handler run;
};

class Dispatcher {
 public:
  Dispatcher(AppHandle& app, WorkerPool& pool) : app_(app), pool_(pool) {}
  void add(Command command);
  // An asynchronous command with a step that runs on the calling thread as
  // each call is queued, in the order the calls came (it answers nothing).
  void add(Command command, std::function<void(Context&)> queued);
  // The command of that name, or null.
  const Command* find(std::string_view name) const;
  // False for a name that is none of ours: the shell then answers
  // not_found_text. True once the call is answered or queued.
  bool dispatch(Call call);

 private:
  void run(const Command& command, const Call& call);
  void announce(const Command& command, const std::function<void(Context&)>& queued, const Call& call);
  AppHandle& app_;
  WorkerPool& pool_;
  std::unordered_map<std::string, Command> commands_;
  std::unordered_map<std::string, std::function<void(Context&)>> queued_;
};

// The shell's text for a name no handler takes.
std::string not_found_text(std::string_view command);

// The description of a JSON value in the reader's mismatch texts
// ("string \"3\"", "integer `5`", "null", ...).
std::string describe(const Json& value);

// Runs blocking work; an exception from it becomes a CmdError made of
// `sentence` followed by the failure's text.
CmdResult<Json> background(std::string_view sentence, const std::function<CmdResult<Json>()>& work);

}  // namespace tavix_app
