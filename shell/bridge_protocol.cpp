#include "shell/bridge_protocol.hpp"

#include <glib.h>

namespace tavix_shell {

namespace {

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

tavix_core::Result<BridgeCall, std::string> parse_call(std::string_view text, std::string_view key) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return tavix_core::fail(std::string("The call is not valid JSON."));
  auto k = j.find("key");
  if (k == j.end() || !k->is_string() || key.empty() || !same_key(k->get_ref<const std::string&>(), key))
    return tavix_core::fail(std::string("The call did not come from Tavix's own page."));
  auto c = j.find("cmd");
  if (c == j.end() || !c->is_string() || c->get_ref<const std::string&>().empty())
    return tavix_core::fail(std::string("The call names no command."));
  BridgeCall call{c->get<std::string>(), Json::object()};
  if (auto a = j.find("args"); a != j.end() && !a->is_null()) {
    if (!a->is_object()) return tavix_core::fail("invalid args for command `" + call.cmd + "`: expected a map");
    call.args = *a;
  }
  return call;
}

std::string reply_envelope(bool ok, const Json& value) {
  Json e = Json::object();
  e["ok"] = ok;
  e[ok ? "value" : "error"] = value;
  return dump(e);
}

bool is_shell_operation(std::string_view cmd) { return cmd.starts_with("plugin:"); }

std::string refused_text(std::string_view op, std::string_view label) {
  return std::string(op) + " not allowed on window \"" + std::string(label) + "\"";
}

std::string unavailable_text(std::string_view op) {
  return std::string(op) + " is not available in this version of Tavix";
}

std::string launch_key() {
  std::string key;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    guint32 r = g_random_int();  // seeded from /dev/urandom
    for (int n = 0; n < 8; ++n) key.push_back(hex[(r >> (n * 4)) & 15]);
  }
  return key;
}

std::string event_message(std::string_view event, const Json& payload) {
  Json m = Json::object();
  m["event"] = std::string(event);
  m["payload"] = payload;
  return dump(m);
}

// The page world's `window.__TAVIX__`. It holds the key and speaks to the
// isolated world through DOM events carrying JSON text; the isolated world
// alone can reach the native handler.
std::string page_script(std::string_view key) {
  std::string s = R"JS((() => {
  "use strict";
  if (location.protocol !== "app:" || location.host !== "localhost" || window.top !== window) return;
  if (window.__TAVIX__) return;
  const KEY = "@KEY@";
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;
  document.addEventListener("__tavix_reply_" + KEY, (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.ok) p.resolve(m.value); else p.reject(m.error);
  });
  document.addEventListener("__tavix_event_" + KEY, (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    const handlers = listeners.get(m.event);
    if (!handlers) return;
    for (const h of Array.from(handlers.values())) {
      try { h({ event: m.event, payload: m.payload }); } catch (err) { setTimeout(() => { throw err; }); }
    }
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    let text;
    const id = nextCall++;
    try {
      text = JSON.stringify({ id, call: JSON.stringify({ key: KEY, cmd: String(cmd), args: args === undefined ? {} : args }) });
    } catch (err) { reject(String(err)); return; }
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent("__tavix_call_" + KEY, { detail: text }));
  });
  const bridge = {
    invoke,
    listen(event, handler) {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return Promise.resolve(id);
    },
    unlisten(event, id) {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
      return Promise.resolve();
    },
    emit(event, payload) {
      return invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload }).then(() => undefined);
    },
    convertFileSrc(path, scheme) {
      return scheme + "://localhost/" + encodeURIComponent(path);
    },
  };
  Object.freeze(bridge);
  Object.defineProperty(window, "__TAVIX__", { value: bridge, writable: false, configurable: false });
})();
)JS";
  replace_all(s, "@KEY@", key);
  return s;
}

// The isolated world: forwards calls to the native handler and hands
// replies and events back to the page world.
std::string isolated_script(std::string_view key) {
  std::string s = R"JS((() => {
  "use strict";
  if (location.protocol !== "app:" || location.host !== "localhost" || window.top !== window) return;
  const KEY = "@KEY@";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavix;
  if (!handler) return;
  const answer = (text) => document.dispatchEvent(new CustomEvent("__tavix_reply_" + KEY, { detail: text }));
  document.addEventListener("__tavix_call_" + KEY, (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    if (typeof m.id !== "number" || typeof m.call !== "string") return;
    handler.postMessage(m.call).then(
      (envelope) => {
        let r;
        try { r = JSON.parse(envelope); } catch (_) { r = { ok: false, error: "The reply could not be read." }; }
        answer(JSON.stringify({ id: m.id, ok: !!r.ok, value: r.value, error: r.error }));
      },
      (err) => answer(JSON.stringify({ id: m.id, ok: false, error: String(err) })),
    );
  });
  globalThis.__tavixDeliver = (message) =>
    document.dispatchEvent(new CustomEvent("__tavix_event_" + KEY, { detail: message }));
})();
)JS";
  replace_all(s, "@KEY@", key);
  return s;
}

}  // namespace tavix_shell
