#pragma once
// The messages between the injected page script and the shell: a call as
// JSON text, and the reply envelope that lets the page resolve with the
// answer or reject with exactly the error value.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavix_shell {

using Json = nlohmann::ordered_json;

struct BridgeCall {
  std::string cmd;
  Json args;  // always an object
};

// {"key": …, "cmd": …, "args": {…}}; refused unless the key is this launch's.
tavix_core::Result<BridgeCall, std::string> parse_call(std::string_view text, std::string_view key);

// {"ok":true,"value":…} or {"ok":false,"error":…}
std::string reply_envelope(bool ok, const Json& value);

// The shell's own operations are named "plugin:P|C".
bool is_shell_operation(std::string_view cmd);

std::string refused_text(std::string_view op, std::string_view label);
std::string unavailable_text(std::string_view op);

// 32 lower-case hex digits from the system's random source.
std::string launch_key();

// The page script with this launch's key in place.
std::string page_script(std::string_view key);
std::string isolated_script(std::string_view key);

// The event message handed to the isolated world: {"event":…,"payload":…}.
std::string event_message(std::string_view event, const Json& payload);

}  // namespace tavix_shell
