// A small WebDriver client over Node's own fetch: every call has a time-out.

export class WebDriverError extends Error {}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities, timeoutMs = 60000) {
    const value = await call(base, "POST", "/session", { capabilities }, timeoutMs);
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body, timeoutMs = 20000) {
    return call(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  url() { return this.cmd("GET", "/url"); }
  title() { return this.cmd("GET", "/title"); }
  handles() { return this.cmd("GET", "/window/handles"); }
  handle() { return this.cmd("GET", "/window"); }
  // The frames entered since the top of the current window, outermost
  // first, so that a step can step out to the top and back in.
  frames = [];
  async switchTo(handle) {
    const v = await this.cmd("POST", "/window", { handle });
    this.frames = [];
    return v;
  }
  windowRect() { return this.cmd("GET", "/window/rect"); }
  // Closes the current window; the handles left come back.
  closeWindow() { return this.cmd("DELETE", "/window"); }
  // WebKit answers it only for composited pages; the program's pages are
  // not (see Run.capture in harness.mjs).
  screenshot() { return this.cmd("GET", "/screenshot"); }
  find(css) { return this.cmd("POST", "/element", { using: "css selector", value: css }); }
  findAll(css) { return this.cmd("POST", "/elements", { using: "css selector", value: css }); }
  click(element) { return this.cmd("POST", `/element/${elementId(element)}/click`, {}); }
  sendKeys(element, text) { return this.cmd("POST", `/element/${elementId(element)}/value`, { text }); }
  text(element) { return this.cmd("GET", `/element/${elementId(element)}/text`); }
  async switchToFrame(element) {
    const v = await this.cmd("POST", "/frame", { id: element });
    if (element === null) this.frames = [];
    else this.frames.push(element);
    return v;
  }
  async switchToParentFrame() {
    const v = await this.cmd("POST", "/frame/parent", {});
    this.frames.pop();
    return v;
  }
  // Key and pointer input as W3C action sequences; see keys below.
  actions(sources) { return this.cmd("POST", "/actions", { actions: sources }); }
  releaseActions() { return this.cmd("DELETE", "/actions"); }
  // Presses the keys together (modifiers first) and lets them go in reverse.
  chord(...keys) {
    const down = keys.map((value) => ({ type: "keyDown", value }));
    const up = [...keys].reverse().map((value) => ({ type: "keyUp", value }));
    return this.actions([{ type: "key", id: "keyboard", actions: [...down, ...up] }]);
  }
  doubleClick(element) {
    const origin = element;
    return this.actions([{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", origin, x: 0, y: 0 },
      { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
      { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }] }]);
  }
  execute(script, args = []) { return this.cmd("POST", "/execute/sync", { script, args }); }
  // The script's last argument is the callback; a returned Promise is awaited too.
  executeAsync(script, args = [], timeoutMs = 20000) {
    return this.cmd("POST", "/execute/async", { script, args }, timeoutMs);
  }
  async close() {
    try {
      await this.cmd("DELETE", "", undefined, 10000);
    } catch {
      // The browser may already be gone.
    }
  }
}

// Key values of the W3C WebDriver keyboard table.
export const keys = { control: "\uE009", shift: "\uE008", alt: "\uE00A", enter: "\uE007", escape: "\uE00C",
  tab: "\uE004", backspace: "\uE003", down: "\uE015", up: "\uE013" };

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
function elementId(element) {
  return typeof element === "string" ? element : element[ELEMENT];
}

async function call(base, method, path, body, timeoutMs) {
  let res;
  try {
    res = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
  } catch (e) {
    throw new WebDriverError(`${method} ${path}: ${e.name === "TimeoutError" ? `no answer in ${timeoutMs} ms` : e.message}`);
  }
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}: HTTP ${res.status}: ${text.slice(0, 200)}`);
  }
  if (!res.ok || (json.value && json.value.error)) {
    const v = json.value || {};
    throw new WebDriverError(`${method} ${path}: ${v.error || res.status}: ${v.message || text.slice(0, 200)}`);
  }
  return json.value;
}

export async function waitForDriver(base, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      const res = await fetch(base + "/status", { signal: AbortSignal.timeout(2000) });
      if (res.ok) {
        const j = await res.json();
        if (j.value && j.value.ready !== false) return;
      }
    } catch {
      // not up yet
    }
    if (Date.now() > end) throw new WebDriverError(`WebKitWebDriver did not start within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 200));
  }
}
