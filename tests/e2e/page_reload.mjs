// End-to-end run of windows whose page process ends under them: killed, the
// page comes back by itself with the library, says so once, and the work in
// the background goes on; the viewer window shows its document again; a
// page that ends three times within a minute is no longer loaded.
//   node page_reload.mjs --binary PATH --out DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { Run, expectEqual, invoke, options, sleep, until } from "./harness.mjs";
import { overlayTitle, rowNamed, rowNames, writeDoc } from "./ui/actions.mjs";

const run = new Run("page_reload", options());

const NOTES = "alpha notes.md";
const LETTER = "bravo letter.txt";
const MANY = 400;
const TAG = "Tagged 2 documents as Tax Return";
const RELOADED = "This window stopped unexpectedly and had to be reloaded. "
  + "Your library and its work in the background were not affected.";

// The program's web processes, from /proc: WebKit starts each as a child of
// the program, one a view here (checked below).
function webProcesses(r) {
  const parents = new Set(r.processes());
  const found = [];
  for (const pid of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      // A killed process stays a zombie until the program reaps it.
      if (fields[0] === "Z" || !parents.has(Number(fields[1]))) continue;
      if (fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) found.push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  return found.sort((a, b) => a - b);
}

// The titles of the program's top-level windows, as the X server knows them.
function windowTitles(r) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", env: r.xEnv(), stdio: ["ignore", "pipe", "pipe"] });
  return [...tree.matchAll(/^\s+0x[0-9a-f]+ "([^"]*)"/gm)].map((m) => m[1]);
}

// The page's answer, or null while the window has no page to ask.
const ask = (s, script, args = []) => s.execute(script, args).catch(() => null);

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Library");
  writeDoc(path.join(library, NOTES), "# Garden plans\n\nPlant the **tulips** before the frost.\n");
  writeDoc(path.join(library, LETTER), "Dear bank,\n\nPlease find the tax papers enclosed.\n");
  // Older than the two, so they list below them; enough to keep the
  // pipeline busy for a while.
  const more = path.join(r.home, "Documents", "Archive");
  for (let i = 0; i < MANY; i++)
    writeDoc(path.join(more, `note ${String(i).padStart(3, "0")}.txt`), `Old note number ${i}.\n`, 1_000_000_000 + i);

  // WebKit ends the session with the page process it drives: each kill is
  // followed by a new session on the same program.
  let s = await r.launch();
  const check = (name, body) => r.check(name, body);
  const noticeTexts = () => ask(s, "return Array.from(document.querySelectorAll('.notice .text')).map((n) => n.textContent);");
  const undoTip = () => ask(s, "const b = document.querySelector('button[aria-label=Undo]'); return b ? b.title : null;");
  const tagRow = () => ask(s, `
    const nav = document.querySelector('nav[aria-label="Narrow the list"]');
    const r = nav && Array.from(nav.querySelectorAll('.row')).find((b) => b.querySelector('.text')?.textContent === 'Tax Return');
    return r ? r.querySelector('.count').textContent : null;`);
  // A mark left in the page: a page loaded anew has none.
  const mark = (session) => session.execute("window.__e2eMark = true; return null;");
  const marked = (session) => ask(session, "return window.__e2eMark === true;");
  const mounted = (session) => ask(session,
    "const a = document.getElementById('app'); return !!a && a.childElementCount > 0 && !!window.__TAVIX__;");

  // After a kill: the session ends with the page, and a new one begins.
  const sessionAgain = async () => {
    await until("the session ended", 15000, async () => (await s.url().catch(() => null)) === null);
    s = await r.reattach();
  };

  let mainPid = null;
  await check("the library is read, two documents are tagged, and the main window has one web process", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("two rows", 60000, async () => (await rowNames(s)).length === 2);
    await until("reading done", 60000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === 2 && files.every((f) => f.extract !== null);
    });
    const ids = (await invoke(s, "list_files", { q: {} })).map((f) => f.id);
    await invoke(s, "tag_files_as", { ids, name: "Tax Return" });
    await until("undo label", 10000, async () => (await undoTip()) === `Undo: ${TAG} (Ctrl+Z)`);
    await s.click(await s.execute(
      "return Array.from(document.querySelectorAll('nav .head')).find((b) => b.querySelector('.label').textContent.startsWith('Tags'));"));
    await until("tag row", 10000, async () => (await tagRow()) === "2");
    const procs = webProcesses(r);
    expectEqual("web processes", procs.length, 1);
    mainPid = procs[0];
  });

  await check("killed while the library grows, the main page comes back with its list and the notice", async () => {
    await mark(s);
    await invoke(s, "add_folder", { path: more, fetchCloud: false });
    const busy = await invoke(s, "activity_status");
    process.kill(mainPid, "SIGKILL");
    r.note(`killed the main page's process ${mainPid}; the activity then: ${JSON.stringify(busy)}`);
    await sessionAgain();
    await until("the page back", 30000, async () => (await mounted(s)) && (await marked(s)) === false);
    await until("notice", 15000, async () => (await noticeTexts())?.includes(RELOADED));
    expectEqual("one notice of it", (await noticeTexts()).filter((t) => t === RELOADED).length, 1);
    expectEqual("address without the mark", await s.url(), "app://localhost/index.html");
    const procs = webProcesses(r);
    expectEqual("one new web process", procs.length === 1 && procs[0] !== mainPid, true);
    mainPid = procs[0];
    await until("the two newest rows", 30000, async () => {
      const rows = await rowNames(s).catch(() => []);
      return rows.length >= 2 && [...rows.slice(0, 2)].sort().join() === [NOTES, LETTER].sort().join();
    });
    await until("undo label", 10000, async () => (await undoTip()) === `Undo: ${TAG} (Ctrl+Z)`);
    // The Tags section stays open: the page keeps that in its local storage.
    await until("tag row", 10000, async () => (await tagRow()) === "2");
  });

  await check("the scan and the reading went on through the page's end", async () => {
    await until("every document listed and read", 120000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === MANY + 2 && files.every((f) => f.extract !== null);
    });
    await until("activity idle", 30000, async () => {
      const a = await invoke(s, "activity_status");
      return a.scanning === 0 && a.readTotal === 0;
    });
    await until("the list shown", 15000, async () => (await rowNames(s)).length > 2);
    await r.screenshot("main-reloaded");
  });

  let viewer = null;
  let viewerPid = null;
  const inViewer = async (body) => {
    await s.switchTo(viewer);
    try {
      return await body();
    } finally {
      await s.switchTo(r.mainHandle);
    }
  };
  const attachAgain = async () => {
    await sessionAgain();
    viewer = (await s.handles()).find((h) => h !== r.mainHandle) ?? null;
    if (!viewer) throw new Error("the viewer window has gone");
  };
  const viewerShows = (name) => inViewer(async () => (await ask(s,
    "const f = document.querySelector('iframe'); return f ? f.title : null;")) === `Preview of ${name}`);
  const viewerShowsNotes = () => viewerShows(NOTES);
  // Kills the viewer's page process and waits until its next one serves a
  // page that is whole again.
  const killViewer = async ({ back = true } = {}) => {
    const was = viewerPid;
    await inViewer(() => mark(s));
    process.kill(was, "SIGKILL");
    if (back) await attachAgain();
    return was;
  };
  const viewerBack = async (was) => {
    await until("the viewer's page back", 30000, async () => inViewer(async () =>
      (await mounted(s)) && (await marked(s)) === false));
    await until("its document again", 15000, viewerShowsNotes);
    const procs = webProcesses(r).filter((p) => p !== mainPid);
    expectEqual("one new web process for the viewer", procs.length === 1 && procs[0] !== was, true);
    viewerPid = procs[0];
  };

  await check("killed, the viewer window shows its document again and says so; the main window is untouched", async () => {
    await s.click(await rowNamed(s, NOTES));
    await s.click(await until("Preview button", 5000, async () => s.execute(
      "return Array.from(document.querySelectorAll('aside.details .actions button')).find((b) => b.textContent === 'Preview') ?? null;")));
    await until("overlay", 5000, async () => (await overlayTitle(s)) === NOTES);
    await s.click(await s.find('.overlay button[title^="Show this preview in a window of its own"]'));
    viewer = await until("viewer window", 15000, async () => (await s.handles()).find((h) => h !== r.mainHandle) ?? null);
    await until("viewer shows the notes", 15000, viewerShowsNotes);
    const procs = webProcesses(r).filter((p) => p !== mainPid);
    expectEqual("a web process of its own", procs.length, 1);
    viewerPid = procs[0];
    await mark(s);
    await viewerBack(await killViewer());
    await inViewer(async () => {
      expectEqual("viewer notice", await ask(s,
        "return Array.from(document.querySelectorAll('.notice .text')).map((n) => n.textContent);"), [RELOADED]);
      await s.switchToFrame(await s.find("iframe"));
      await until("viewer text", 15000, async () => (await ask(s,
        "return document.body ? document.body.innerText : '';"))?.includes("Garden plans"));
      await s.switchToFrame(null);
      await r.screenshot("viewer-reloaded");
    });
    expectEqual("main page kept", await marked(s), true);
    expectEqual("main web process kept", webProcesses(r).includes(mainPid), true);
  });

  await check("the third end within a minute leaves the viewer without a page, and says so", async () => {
    // The first end was in the step before, well within the minute.
    await viewerBack(await killViewer());
    await killViewer({ back: false });
    await sessionAgain();
    await sleep(5000);
    expectEqual("web processes", webProcesses(r), [mainPid]);
    expectEqual("the viewer window still there", windowTitles(r).filter((t) => t.endsWith("Tavix viewer")),
      [`${NOTES} - Tavix viewer`]);
    r.screenCapture("viewer-gave-up");
    expectEqual("main page kept", await marked(s), true);
  });

  await check("Try again in the viewer window brings its page back", async () => {
    // The button has the keyboard focus.
    const win = r.xdo("search", "--name", `^${NOTES} - Tavix viewer$`).trim().split("\n")[0];
    // No window manager here: the focus is given straight.
    r.xdo("windowfocus", "--sync", win);
    r.xdo("key", "Return");
    await until("a web process for the viewer", 15000, async () => webProcesses(r).filter((p) => p !== mainPid).length === 1);
    viewer = await until("the viewer in the session", 15000, async () =>
      (await s.handles()).find((h) => h !== r.mainHandle) ?? null);
    await until("its document again", 15000, viewerShowsNotes);
  });

  await check("killed while the viewer is open, the main page finds it again and it follows the selection", async () => {
    await mark(s);
    process.kill(mainPid, "SIGKILL");
    await sessionAgain();
    viewer = (await s.handles()).find((h) => h !== r.mainHandle) ?? null;
    await until("the page back", 30000, async () => (await mounted(s)) && (await marked(s)) === false);
    await until("notice", 15000, async () => (await noticeTexts())?.includes(RELOADED));
    await until("its document still", 15000, viewerShowsNotes);
    await s.click(await until("the letter's row", 15000, async () => rowNamed(s, LETTER).catch(() => null)));
    await until("the viewer follows", 15000, () => viewerShows(LETTER));
  });

  await r.quit();
  await until("program exit", 20000, async () => r.processes().length === 0);
});
