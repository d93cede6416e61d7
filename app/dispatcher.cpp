#include "app/dispatcher.hpp"

#include <limits>

#include "app/app_handle.hpp"
#include "app/worker_pool.hpp"

namespace tavix_app {

using tavix_core::fail;

CallError CallError::message(std::string text) {
  Json j;
  j["message"] = std::move(text);
  return {std::move(j)};
}

CallError CallError::plain(std::string text) { return {Json(std::move(text))}; }

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

namespace {

std::string mismatch(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

}  // namespace

CallError Args::invalid(std::string_view key, std::string_view cause) const {
  return CallError::plain("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " +
                          std::string(cause));
}

CmdResult<const Json*> Args::find(std::string_view key) const {
  if (!args_)
    return fail(invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload"));
  if (args_->is_object()) {
    auto it = args_->find(std::string(key));
    if (it != args_->end()) return &*it;
  }
  return fail(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
}

CmdResult<int64_t> Args::i64(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(std::move(v).error());
  const Json& j = **v;
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_unsigned()) return fail(invalid(key, "invalid value: " + describe(j) + ", expected i64"));
  return fail(invalid(key, mismatch(j, "i64")));
}

CmdResult<uint32_t> Args::u32(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(std::move(v).error());
  const Json& j = **v;
  if (j.is_number_unsigned() || j.is_number_integer()) {
    bool fits = j.is_number_unsigned() ? j.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()
                                       : j.get<int64_t>() >= 0 &&
                                             j.get<int64_t>() <= int64_t{std::numeric_limits<uint32_t>::max()};
    if (fits) return static_cast<uint32_t>(j.is_number_unsigned() ? j.get<uint64_t>() : uint64_t(j.get<int64_t>()));
    return fail(invalid(key, "invalid value: " + describe(j) + ", expected u32"));
  }
  return fail(invalid(key, mismatch(j, "u32")));
}

CmdResult<std::string> Args::string(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(std::move(v).error());
  if ((*v)->is_string()) return (*v)->get<std::string>();
  return fail(invalid(key, mismatch(**v, "a string")));
}

CmdResult<bool> Args::boolean(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(std::move(v).error());
  if ((*v)->is_boolean()) return (*v)->get<bool>();
  return fail(invalid(key, mismatch(**v, "a boolean")));
}

CmdResult<std::vector<int64_t>> Args::i64_list(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(std::move(v).error());
  const Json& j = **v;
  if (!j.is_array()) return fail(invalid(key, mismatch(j, "a sequence")));
  std::vector<int64_t> out;
  out.reserve(j.size());
  for (const auto& e : j) {
    if (e.is_number_integer()) {
      out.push_back(e.get<int64_t>());
    } else if (e.is_number_unsigned()) {
      return fail(invalid(key, "invalid value: " + describe(e) + ", expected i64"));
    } else {
      return fail(invalid(key, mismatch(e, "i64")));
    }
  }
  return out;
}

CmdResult<Json> Args::value(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(std::move(v).error());
  return **v;
}

CmdResult<Json> background(std::string_view sentence, const std::function<CmdResult<Json>()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return fail(CallError::message(std::string(sentence) + e.what()));
  } catch (...) {
    return fail(CallError::message(std::string(sentence) + "the background task failed"));
  }
}

void Dispatcher::add(Command command) {
  std::string name = command.name;
  queued_.erase(name);
  commands_.insert_or_assign(std::move(name), std::move(command));
}

void Dispatcher::add(Command command, std::function<void(Context&)> queued) {
  std::string name = command.name;
  add(std::move(command));
  if (queued) queued_.insert_or_assign(std::move(name), std::move(queued));
}

const Command* Dispatcher::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

void Dispatcher::run(const Command& command, const Call& call) {
  Args args(call.command, call.args);
  std::shared_ptr<AppState> state;
  if (command.needs_state) {
    state = app_.state();
    if (!state) {
      call.responder->reject(Json("state not managed for field `state` on command `" + call.command +
                                  "`. You must call `.manage()` before using this command"));
      return;
    }
  }
  Context ctx{app_, std::move(state), args};
  CmdResult<Json> result = [&]() -> CmdResult<Json> {
    try {
      return command.run(ctx);
    } catch (const std::exception& e) {
      return fail(CallError::plain(e.what()));
    }
  }();
  if (result.ok()) {
    call.responder->resolve(*result);
  } else {
    call.responder->reject(result.error().value);
  }
}

bool Dispatcher::dispatch(Call call) {
  auto it = commands_.find(call.command);
  if (it == commands_.end()) return false;
  const Command& command = it->second;  // entries are never removed once added
  if (command.mode == Mode::Sync) {
    run(command, call);
  } else {
    if (auto q = queued_.find(call.command); q != queued_.end()) announce(command, q->second, call);
    pool_.post([this, &command, call = std::move(call)] { run(command, call); });
  }
  return true;
}

void Dispatcher::announce(const Command& command, const std::function<void(Context&)>& queued, const Call& call) {
  Args args(call.command, call.args);
  std::shared_ptr<AppState> state;
  if (command.needs_state && !(state = app_.state())) return;  // run() answers that
  Context ctx{app_, std::move(state), args};
  try {
    queued(ctx);
  } catch (const std::exception&) {
    // the call itself still runs and answers
  }
}

}  // namespace tavix_app
