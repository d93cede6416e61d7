// End-to-end smoke run: the shell, the bridge, the windows and the policy.
//   node smoke.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { Run, expectEqual, inPage, options, sleep, until } from "./harness.mjs";
import { Session } from "./webdriver.mjs";

const run = new Run("smoke", options());

await run.run(async (r) => {
  const check = (name, body) => r.check(name, body);
  const base = r.base;
  const binary = r.binary;
  const outDir = r.outDir;
  const ourProcesses = () => r.processes();
  let session = await Session.create(base, {
    alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
  });
  r.session = session;
  const mainHandle = await session.handle();

  await check("the main window shows the app page", async () => {
    const url = await until("app page", 15000, async () => {
      const u = await session.url();
      return u.startsWith("app://localhost/") ? u : null;
    });
    expectEqual("url", url, "app://localhost/index.html");
    expectEqual("title", await session.title(), "Tavix");
  });

  await check("the front end has mounted", async () => {
    await until("mounted", 15000, async () => (await session.execute(
      "const a = document.getElementById('app'); return !!a && a.childElementCount > 0 && !!window.__TAVIX__;")));
  });

  await check("the screenshot of the main window is taken", async () => {
    // The menu bar comes with the front end's menus and takes its height from
    // the view; on a busy machine it can come between the capture and the
    // reading of the view's size, so the capture is taken again (for up to
    // half a minute) until the two agree.
    let png, shot, view;
    for (let tries = 0; ; ++tries) {
      png = await r.capture();
      if (png.length < 1000 || png.readUInt32BE(0) !== 0x89504e47) throw new Error("not a PNG");
      shot = [png.readUInt32BE(16), png.readUInt32BE(20)];
      view = await session.execute("return [innerWidth, innerHeight];");
      if ((shot[0] === view[0] && shot[1] === view[1]) || tries >= 120) break;
      await sleep(250);
    }
    expectEqual("size", shot, view);
    fs.writeFileSync(path.join(outDir, "main-window.png"), png);
  });

  await check("the page draws without accelerated compositing", async () => {
    // Composited, every PDF preview left memory behind in the page process.
    expectEqual("3D transforms (composited only)",
      await session.execute("return matchMedia('(-webkit-transform-3d)').matches;"), false);
  });

  await check("the page carries the content security policy with the script hashes", async () => {
    const r = await inPage(session, `async () => (await fetch("/index.html")).headers.get("content-security-policy")`);
    if (!r.ok || typeof r.value !== "string") throw new Error(JSON.stringify(r));
    // Frames from loopback: the PDF server's own port, no other.
    const want = new RegExp("^default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
      "frame-src http://tavix\\.localhost tavix: http://127\\.0\\.0\\.1:[0-9]+; " +
      "connect-src 'self' http://tavix\\.localhost tavix:; script-src 'self' ");
    const head = want.exec(r.value);
    if (!head) throw new Error(r.value);
    const hashes = r.value.slice(head[0].length).split(" ");
    const scripts = await session.execute(
      "return Array.from(document.querySelectorAll('script[src]')).length");
    if (hashes.length < scripts || !hashes.every((h) => /^'sha256-[A-Za-z0-9+/]{43}='$/.test(h)))
      throw new Error(r.value);
  });

  await check("an outside image is refused by the policy", async () => {
    const r = await inPage(session, `() => new Promise((resolve) => {
      document.addEventListener("securitypolicyviolation", (e) => resolve(e.violatedDirective + " " + e.blockedURI), { once: true });
      const img = new Image();
      img.src = "https://example.com/outside.png";
      document.body.appendChild(img);
      setTimeout(() => resolve("no violation"), 5000);
    })`);
    if (!r.ok || !String(r.value).startsWith("img-src https://example.com")) throw new Error(JSON.stringify(r));
  });

  await check("a command answers", async () => {
    const info = await inPage(session, `(t) => t.invoke("build_info")`);
    if (!info.ok || typeof info.value.commit !== "string" || typeof info.value.modified !== "boolean")
      throw new Error(JSON.stringify(info));
    expectEqual("is_debug_build", await inPage(session, `(t) => t.invoke("is_debug_build")`), { ok: true, value: false });
    expectEqual("version", await inPage(session, `(t) => t.invoke("plugin:app|version")`), { ok: true, value: "0.1.1" });
  });

  await check("a command error arrives as its object, the shell's own as a string", async () => {
    expectEqual("refusal", await inPage(session, `(t) => t.invoke("data_folder_path")`),
      { ok: false, value: { message: "This is only available in debug builds." } });
    expectEqual("unknown", await inPage(session, `(t) => t.invoke("no_such_command", {})`),
      { ok: false, value: "Command no_such_command not found" });
  });

  await check("an emitted event reaches the page with its payload intact", async () => {
    const payload = { text: "</script>\"'\\\n", n: 3, list: [true, null] };
    const r = await inPage(session, `(t, payload) => new Promise(async (resolve, reject) => {
      const id = await t.listen("e2e-ping", (e) => resolve(e));
      await t.emit("e2e-ping", payload);
      setTimeout(() => reject("no event"), 5000);
    })`, [payload]);
    expectEqual("event", r, { ok: true, value: { event: "e2e-ping", payload } });
  });

  await check("a shell operation outside the table is refused", async () => {
    const r = await inPage(session, `(t) => t.invoke("plugin:window|set_size", { value: { width: 10, height: 10 } })`);
    expectEqual("refusal", r, { ok: false, value: 'plugin:window|set_size not allowed on window "main"' });
  });

  await check("native menus are built and updated in place", async () => {
    const r = await inPage(session, `async (t) => {
      const rid = await t.invoke("plugin:menu|new", { items: [{ kind: "submenu", text: "&File", items: [
        { kind: "item", id: "open", text: "Open…", accelerator: "CmdOrCtrl+O", enabled: true },
        { kind: "separator" },
        { kind: "check", id: "wrap", text: "Wrap", accelerator: null, enabled: true, checked: false }] },
        { kind: "submenu", text: "&Edit", items: [{ kind: "predefined", item: "Copy" }] }] });
      const out = [typeof rid];
      out.push(await t.invoke("plugin:menu|set_as_window_menu", { rid }));
      out.push(await t.invoke("plugin:menu|set_text", { rid, id: "open", text: "Open again…" }));
      out.push(await t.invoke("plugin:menu|set_checked", { rid, id: "wrap", checked: true }));
      out.push(await t.invoke("plugin:menu|set_enabled", { rid, id: "open", enabled: false }));
      out.push(await t.invoke("plugin:menu|set_text", { rid, id: "none", text: "x" }).catch((e) => e));
      out.push(await t.invoke("plugin:menu|new", { items: [{ kind: "bogus" }] }).catch((e) => e));
      return out;
    }`);
    expectEqual("menu", r, { ok: true, value: ["number", null, null, null, null,
      "The menu has no item `none`.", "unknown menu entry kind `bogus`"] });
  });

  await check("navigation away from the app origin is refused", async () => {
    await session.execute("window.location.href = 'https://example.com/'; return null;");
    await sleep(1500);
    const u = await session.url();
    if (!u.startsWith("app://localhost/")) throw new Error(u);
    expectEqual("window.open", await session.execute("return window.open('https://example.com/') === null;"), true);
    expectEqual("windows", (await session.handles()).length, 1);
  });

  await check("frames of the page get no bridge", async () => {
    const r = await inPage(session, `() => new Promise((resolve) => {
      const f = document.createElement("iframe");
      f.src = "/index.html";
      f.onload = () => resolve(typeof f.contentWindow.__TAVIX__);
      document.body.appendChild(f);
      setTimeout(() => resolve("no load"), 5000);
    })`);
    expectEqual("bridge in frame", r, { ok: true, value: "undefined" });
  });

  await check("the folder chooser answers from the test's file", async () => {
    const home = r.home;
    const chooserFile = r.chooserFile;
    const open = (options) => inPage(session, `(t, options) => t.invoke("plugin:dialog|open", { options })`, [options]);
    const several = [path.join(home, "Documents"), path.join(home, "Taxes 2024")];
    fs.writeFileSync(chooserFile, JSON.stringify(several));
    expectEqual("several", await open({ directory: true, multiple: true }), { ok: true, value: several });
    // As the welcome wizard asks: one folder, a path or nothing.
    const wizard = { directory: true, multiple: false, title: "Choose a folder of documents" };
    expectEqual("first of several", await open(wizard), { ok: true, value: several[0] });
    fs.writeFileSync(chooserFile, JSON.stringify(home));
    expectEqual("one", await open(wizard), { ok: true, value: home });
    expectEqual("one as a list", await open({ directory: true, multiple: true }), { ok: true, value: [home] });
    fs.writeFileSync(chooserFile, "null");
    expectEqual("cancelled", await open(wizard), { ok: true, value: null });
    fs.writeFileSync(chooserFile, "{}");
    expectEqual("unusable", await open(wizard), { ok: false,
      value: `The chooser's answer file ${chooserFile} does not hold a path, a list of paths or null.` });
  });

  let viewerHandle = null;
  await check("the viewer window opens on its page and shares local storage", async () => {
    await session.execute("localStorage.setItem('e2e.shared', JSON.stringify('from main')); return null;");
    expectEqual("open", await inPage(session, `(t) => t.invoke("open_viewer_window")`), { ok: true, value: null });
    viewerHandle = await until("viewer handle", 15000, async () => {
      const hs = await session.handles();
      return hs.find((h) => h !== mainHandle) ?? null;
    });
    await session.switchTo(viewerHandle);
    const url = await until("viewer page", 15000, async () => {
      const u = await session.url();
      return u.startsWith("app://localhost/") ? u : null;
    });
    expectEqual("viewer url", url, "app://localhost/index.html?viewer=1");
    expectEqual("shared storage", await session.execute("return localStorage.getItem('e2e.shared');"), '"from main"');
    expectEqual("viewer set_title", await inPage(session, `(t) => t.invoke("plugin:window|set_title", { title: "Tavix viewer" })`),
      { ok: true, value: null });
    expectEqual("viewer refusal", await inPage(session, `(t) => t.invoke("plugin:window|set_size", {})`),
      { ok: false, value: 'plugin:window|set_size not allowed on window "viewer"' });
    await session.switchTo(mainHandle);
    expectEqual("open again", await inPage(session, `(t) => t.invoke("open_viewer_window")`), { ok: true, value: null });
    expectEqual("still two windows", (await session.handles()).length, 2);
  });

  await check("a viewer window that goes without a word is reported to the main window", async () => {
    if (!viewerHandle) throw new Error("no viewer window");
    await inPage(session, `(t) => t.listen("viewer-closed", () => { window.__e2eViewerClosed = (window.__e2eViewerClosed ?? 0) + 1; })`);
    await session.switchTo(viewerHandle);
    // The page's own "viewer-closed" never leaves it: only the program's may arrive.
    await session.execute(`
      const dispatch = document.dispatchEvent.bind(document);
      document.dispatchEvent = (e) => String(e.type).startsWith("__tavix_call_") && String(e.detail).includes("viewer-closed")
        ? true : dispatch(e);
      return null;`);
    await session.closeWindow();
    await session.switchTo(mainHandle);
    await until("viewer-closed in main", 10000, async () => (await session.execute("return window.__e2eViewerClosed ?? 0;")) >= 1);
    expectEqual("windows", (await session.handles()).length, 1);
    // Open again for the closing check below.
    expectEqual("reopen", await inPage(session, `(t) => t.invoke("open_viewer_window")`), { ok: true, value: null });
    await until("viewer again", 15000, async () => (await session.handles()).length === 2);
  });

  await check("closing the main window closes the viewer and ends the program", async () => {
    if (ourProcesses().length !== 1) throw new Error(`processes: ${ourProcesses()}`);
    // The session's window goes away under the call: its answer may be lost.
    await inPage(session, `(t) => t.invoke("plugin:window|close")`).catch(() => undefined);
    await until("program exit", 15000, async () => ourProcesses().length === 0);
  });

  // The driver keeps the session of a closed program until told.
  await session.close();
  session = null;
  r.session = null;
  await check("local storage outlives the program and the session ends it", async () => {
    session = await Session.create(base, {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
    });
    r.session = session;
    await until("app page", 15000, async () => (await session.url()).startsWith("app://localhost/"));
    expectEqual("stored", await session.execute("return localStorage.getItem('e2e.shared');"), '"from main"');
    await session.close();
    session = null;
    r.session = null;
    await until("program exit", 15000, async () => ourProcesses().length === 0);
  });
});
