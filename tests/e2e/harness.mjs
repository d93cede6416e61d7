// What every end-to-end script shares: the real tavix binary under Xvfb,
// driven through WebKitWebDriver, with a fresh data folder and home.
//   node SCRIPT.mjs --binary PATH --out DIR
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { isDeepStrictEqual } from "node:util";
import { Session, waitForDriver } from "./webdriver.mjs";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function options() {
  const argv = process.argv.slice(2);
  const opt = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : undefined;
  };
  return {
    binary: fs.realpathSync(opt("--binary")),
    outDir: opt("--out") ?? path.join(os.tmpdir(), "tavix-e2e"),
    // What kind of build the binary is, as its build folder says (CMake passes it).
    build: opt("--build") ?? "a build of unknown kind",
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export async function until(what, timeoutMs, test, stepMs = 200) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) throw new Error(`${what}: not within ${timeoutMs} ms`);
    await sleep(stepMs);
  }
}

export function expectEqual(what, actual, expected) {
  if (!isDeepStrictEqual(actual, expected))
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}

// Runs `body` in the page: an async function of (tavix, ...args) whose
// answer comes back as {ok, value}; a rejection keeps its value as it came.
export function inPage(session, body, args = [], timeoutMs = 20000) {
  const script = `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => (${body})(window.__TAVIX__, ...args))().then(
      (value) => done({ ok: true, value: value === undefined ? null : value }),
      (error) => done({ ok: false, value: error instanceof Error ? "Error: " + error.message : error }));`;
  return session.executeAsync(script, args, timeoutMs);
}

// Like inPage, but a rejection fails the step.
export async function invoke(session, command, args = {}, timeoutMs = 20000) {
  const r = await inPage(session, `(t, c, a) => t.invoke(c, a)`, [command, args], timeoutMs);
  if (!r.ok) throw new Error(`${command}: ${JSON.stringify(r.value)}`);
  return r.value;
}

// One run: a temporary home and data folder, the driver under Xvfb, and the
// steps' results. `prepare(home)` fills the home before the program starts;
// `env` adds variables for the program.
export class Run {
  constructor(name, { binary, outDir }) {
    this.name = name;
    this.binary = binary;
    this.outDir = path.join(outDir, name);
    fs.mkdirSync(this.outDir, { recursive: true });
    this.tmp = fs.mkdtempSync(path.join(os.tmpdir(), `tavix-e2e-${name}-`));
    this.dataDir = path.join(this.tmp, "data");
    this.home = path.join(this.tmp, "home");
    this.runtime = path.join(this.tmp, "runtime");
    for (const d of [this.home, this.runtime]) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
    // The folder chooser's answers (JSON), written by the steps that need them.
    this.chooserFile = path.join(this.tmp, "chooser.json");
    this.session = null;
    this.results = [];
    this.failed = false;
    this.driverLog = "";
    this.shots = 0;
  }

  async startDriver(extraEnv = {}) {
    const port = await freePort();
    // Only what is chosen here reaches the driver and the program.
    this.env = {
      PATH: "/usr/local/bin:/usr/bin:/bin",
      HOME: this.home,
      XDG_RUNTIME_DIR: this.runtime,
      XDG_DATA_HOME: path.join(this.home, ".local/share"),
      XDG_CACHE_HOME: path.join(this.home, ".cache"),
      XDG_CONFIG_HOME: path.join(this.home, ".config"),
      TAVIX_DATA_DIR: this.dataDir,
      TAVIX_E2E_CHOOSER: this.chooserFile,
      LANG: "C.UTF-8",
      // No accessibility bus in CI.
      NO_AT_BRIDGE: "1",
      GDK_BACKEND: "x11",
      ASAN_OPTIONS: "detect_leaks=0",
      UBSAN_OPTIONS: "print_stacktrace=1",
      ...extraEnv,
    };
    this.driver = spawn(
      "xvfb-run",
      ["-a", "-s", "-screen 0 1400x1000x24 -nolisten tcp", "WebKitWebDriver", `--port=${port}`],
      { env: this.env, detached: true, stdio: ["ignore", "pipe", "pipe"] },
    );
    this.driver.stdout.on("data", (d) => (this.driverLog += d));
    this.driver.stderr.on("data", (d) => (this.driverLog += d));
    this.base = `http://127.0.0.1:${port}`;
    await waitForDriver(this.base, 30000);
  }

  // Starts the program (a new session) and waits for the front end to mount.
  async launch() {
    this.session = await Session.create(this.base, {
      alwaysMatch: { "webkitgtk:browserOptions": { binary: this.binary, args: ["--automation"] } },
    });
    this.mainHandle = await this.session.handle();
    await until("app page", 15000, async () => (await this.session.url()).startsWith("app://localhost/"));
    await until("mounted", 15000, async () => (await this.session.execute(
      "const a = document.getElementById('app'); return !!a && a.childElementCount > 0 && !!window.__TAVIX__;")));
    return this.session;
  }

  // A new session on the program that runs: WebKit ends the session when the
  // web process of a page it drives ends. It goes through a driver of its own
  // that reaches the program's inspector server (the first driver set it).
  async reattach() {
    const pid = this.processes()[0];
    const env = fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
    const target = env.find((e) => e.startsWith("WEBKIT_INSPECTOR_SERVER="))?.slice("WEBKIT_INSPECTOR_SERVER=".length);
    if (!target) throw new Error("the program has no inspector server");
    this.stopTargetDriver();
    const port = await freePort();
    this.targetDriver = spawn("WebKitWebDriver", [`--port=${port}`, `--target=${target}`],
      { env: this.env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
    this.targetDriver.stdout.on("data", (d) => (this.driverLog += d));
    this.targetDriver.stderr.on("data", (d) => (this.driverLog += d));
    await waitForDriver(`http://127.0.0.1:${port}`, 30000);
    this.session = await Session.create(`http://127.0.0.1:${port}`, { alwaysMatch: {} });
    // The main window is the one whose page is not the viewer's.
    this.mainHandle = null;
    for (const h of await this.session.handles()) {
      await this.session.switchTo(h);
      if (!(await this.session.url().catch(() => "")).includes("viewer=1")) this.mainHandle = h;
    }
    if (!this.mainHandle) throw new Error("no main window in the new session");
    await this.session.switchTo(this.mainHandle);
    return this.session;
  }

  stopTargetDriver() {
    try {
      if (this.targetDriver) process.kill(-this.targetDriver.pid, "SIGTERM");
    } catch {
      // already gone
    }
    this.targetDriver = null;
  }

  // Ends the program through its own window close and the session.
  async quit() {
    if (!this.session) return;
    await inPage(this.session, `(t) => t.invoke("plugin:window|close")`).catch(() => undefined);
    await until("program exit", 20000, async () => this.processes().length === 0).catch(() => undefined);
    await this.session.close();
    this.session = null;
  }

  // The tavix processes of this run, told apart by their data folder.
  processes() {
    const found = [];
    for (const pid of fs.readdirSync("/proc")) {
      if (!/^\d+$/.test(pid)) continue;
      try {
        if (fs.realpathSync(`/proc/${pid}/exe`) !== this.binary) continue;
        const env = fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
        if (env.includes(`TAVIX_DATA_DIR=${this.dataDir}`)) found.push(Number(pid));
      } catch {
        // gone or not ours to read
      }
    }
    return found;
  }

  // The X display the program shows on (xvfb-run chose it), for real input
  // events and captures of the whole screen.
  xEnv() {
    for (const pid of this.processes()) {
      const env = fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      const get = (k) => env.find((e) => e.startsWith(`${k}=`))?.slice(k.length + 1);
      if (get("DISPLAY")) return { PATH: this.env.PATH, HOME: this.home, DISPLAY: get("DISPLAY"), XAUTHORITY: get("XAUTHORITY") ?? "" };
    }
    throw new Error("the program has no X display");
  }

  // Runs xdotool on the program's display; answers its output.
  xdo(...args) {
    return execFileSync("xdotool", args.map(String), { env: this.xEnv(), encoding: "utf8" });
  }

  // Keeps a numbered capture of the whole X screen (native menus included).
  screenCapture(label) {
    const file = `${String(++this.shots).padStart(2, "0")}-${label.replace(/[^A-Za-z0-9]+/g, "-").slice(0, 60)}.png`;
    execFileSync("import", ["-window", "root", path.join(this.outDir, file)], { env: this.xEnv() });
    return path.join(this.outDir, file);
  }

  async check(name, body) {
    try {
      await body();
      this.results.push(`ok   ${name}`);
    } catch (e) {
      this.failed = true;
      this.results.push(`FAIL ${name}: ${e.message}`);
      await this.screenshot(`failed-${name}`).catch(() => undefined);
    }
  }

  // The current window's web view as the X screen shows it, as PNG bytes:
  // what WebDriver's screenshot gives, which WebKit does not answer for the
  // program's pages (they draw without accelerated compositing). The window
  // is raised first, the view's size read at the window's top (the frames
  // entered are entered again), and the view is the bottom of the window,
  // below its menu bar. An `area` of viewArea() saves looking it up again.
  async capture(area = null) {
    const { env, crop } = area ?? (await this.viewArea());
    return execFileSync("import", ["-window", "root", "-crop", crop, "+repage", "PNG24:-"],
      { env, maxBuffer: 256 << 20 });
  }

  // Where the current window's web view is on the X screen: its corner, its
  // size in screen pixels, the page's scale, and the crop of capture().
  async viewArea() {
    const s = this.session;
    const frames = [...s.frames];
    if (frames.length) await s.switchToFrame(null);
    let rect, view;
    try {
      rect = await s.windowRect();
      view = await s.execute("return [innerWidth, innerHeight, devicePixelRatio];");
    } finally {
      for (const f of frames) await s.switchToFrame(f);
    }
    const [width, height, scale] = view;
    const env = this.xEnv();
    const geometry = (id) => Object.fromEntries(execFileSync("xdotool", ["getwindowgeometry", "--shell", id],
      { env, encoding: "utf8" }).trim().split("\n").map((l) => l.split("=")).map(([k, v]) => [k, Number(v)]));
    const shown = [];
    for (const pid of this.processes()) {
      try {
        shown.push(...execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { env, encoding: "utf8" })
          .split(/\s+/).filter(Boolean));
      } catch {
        // none of this process
      }
    }
    const windows = shown.map((id) => ({ id, ...geometry(id) }));
    const same = (w) => w.WIDTH === rect.width && w.HEIGHT === rect.height;
    const win = windows.find((w) => same(w) && w.X === rect.x && w.Y === rect.y) ?? windows.find(same);
    if (!win) throw new Error(`no window of ${rect.width} × ${rect.height} on the screen`);
    if (windows.length > 1) {
      execFileSync("xdotool", ["windowraise", win.id], { env });
      await sleep(300);
    }
    const w = Math.round(width * scale), h = Math.round(height * scale);
    const x = win.X + Math.max(0, win.WIDTH - w), y = win.Y + Math.max(0, win.HEIGHT - h);
    return { env, x, y, w, h, scale, crop: `${w}x${h}+${x}+${y}` };
  }

  // The X screen's point under a point of the current window's page (CSS
  // pixels from the view's corner), for the X server's own pointer.
  async screenPoint(px, py) {
    const a = await this.viewArea();
    return [Math.round(a.x + px * a.scale), Math.round(a.y + py * a.scale)];
  }

  // Keeps a numbered screenshot of the current window in the run's folder.
  async screenshot(label, area = null) {
    const png = await this.capture(area);
    if (png.length < 1000 || png.readUInt32BE(0) !== 0x89504e47) throw new Error("the screenshot is not a PNG");
    const file = `${String(++this.shots).padStart(2, "0")}-${label.replace(/[^A-Za-z0-9]+/g, "-").slice(0, 60)}.png`;
    fs.writeFileSync(path.join(this.outDir, file), png);
    return png;
  }

  note(line) {
    this.results.push(`     ${line}`);
  }

  // Starts the driver, runs the steps, cleans up and sets the exit status.
  async run(steps, { env = {} } = {}) {
    try {
      await this.startDriver(env);
      await steps(this);
    } catch (e) {
      this.failed = true;
      this.results.push(`FAIL run: ${e.stack ?? e.message}`);
    } finally {
      if (this.session) await this.session.close();
      this.stopTargetDriver();
      try {
        if (this.driver) process.kill(-this.driver.pid, "SIGTERM");
      } catch {
        // already gone
      }
      await sleep(300);
      for (const pid of this.processes()) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // gone
        }
      }
      fs.rmSync(this.tmp, { recursive: true, force: true });
    }
    console.log(this.results.join("\n"));
    if (this.failed) {
      console.log("--- driver output ---\n" + this.driverLog.slice(-4000));
      process.exit(1);
    }
  }
}

// A capture's pixels: its width, height and RGB bytes, row by row.
export function pixels(png) {
  const width = png.readUInt32BE(16), height = png.readUInt32BE(20);
  const data = execFileSync("convert", ["png:-", "-depth", "8", "rgb:-"], { input: png, maxBuffer: 256 << 20 });
  if (data.length !== width * height * 3) throw new Error(`a capture of ${width} × ${height} gave ${data.length} bytes`);
  return { width, height, data };
}
