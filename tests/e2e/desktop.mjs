// The desktop as a user meets it, with the X server's own pointer: the row
// menu opened with a real right-click and one of its items run, the default
// columns all inside the list at the default window size, and the
// Processing dialog with a long failure (screenshots kept).
//   node desktop.mjs --binary PATH --out DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { Run, expectEqual, options } from "./harness.mjs";
import { byText, chain, freshShots, inPage, invoke, overlayTitle, rowNamed, sleep, until, waitIdle } from "./ui/actions.mjs";

const run = new Run("desktop", options());
freshShots(run);
const NAMES = ["allotment rota.txt", "seed order.txt"];

// Every visible X window with its geometry.
function windows(r) {
  let ids;
  try {
    ids = r.xdo("search", "--onlyvisible", "--name", "").split("\n").filter(Boolean);
  } catch {
    return [];
  }
  const out = [];
  for (const id of ids) {
    try {
      const g = Object.fromEntries(r.xdo("getwindowgeometry", "--shell", id).split("\n").filter(Boolean)
        .map((l) => l.split("=")).map(([k, v]) => [k, Number(v)]));
      out.push({ id, x: g.X, y: g.Y, w: g.WIDTH, h: g.HEIGHT });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// The window's type as GTK sets it for the window manager: a pop-up menu is
// told apart from a tooltip that the pointer may raise meanwhile.
function windowType(r, id) {
  try {
    return execFileSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { env: r.xEnv(), encoding: "utf8" });
  } catch {
    return "";
  }
}

await run.run(async (r) => {
  const step = chain(r);
  const library = path.join(r.home, "Documents", "Allotment");
  fs.mkdirSync(library, { recursive: true });
  for (const n of NAMES) fs.writeFileSync(path.join(library, n), `Notes for ${n}: beans, onions and leeks.\n`);
  const s = await r.launch();

  await step("the library is listed", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await waitIdle(s);
    await until("two rows", 20000, async () => (await s.findAll('[role="option"]')).length === 2);
  });

  await step("the default columns all fit inside the list at 1200 × 800 (screenshot kept)", async () => {
    const m = await s.execute(`
      const scroll = document.querySelector(".list-scroll");
      const box = scroll.getBoundingClientRect();
      const cells = Array.from(document.querySelectorAll(".list .header > *")).map((c) => {
        const b = c.getBoundingClientRect();
        return { text: c.textContent.trim(), left: b.left, right: b.right };
      }).filter((c) => c.text !== "");
      return { window: [innerWidth, innerHeight], left: box.left, right: box.right,
        scrollWidth: scroll.scrollWidth, clientWidth: scroll.clientWidth, cells };`);
    r.note(`window ${m.window.join(" × ")}, list ${Math.round(m.right - m.left)} px wide`);
    const out = m.cells.filter((c) => c.right > m.right + 0.5 || c.left < m.left - 0.5).map((c) => c.text);
    expectEqual("header cells outside the list", out, []);
    for (const want of ["Name", "Folder", "Type", "Modified", "Size"])
      if (!m.cells.some((c) => c.text.startsWith(want))) throw new Error(`no ${want} column: ${JSON.stringify(m.cells)}`);
    expectEqual("sideways scrolling", m.scrollWidth > m.clientWidth, false);
    await r.screenshot("default-columns");
  });

  await step("a real right-click on a row opens the native menu at it, and Preview runs", async () => {
    const row = await rowNamed(s, NAMES[1]);
    const at = await s.execute(`const b = arguments[0].getBoundingClientRect();
      return { x: Math.round(b.left + 40), y: Math.round(b.top + b.height / 2), iw: innerWidth, ih: innerHeight };`, [row]);
    const before = windows(r);
    const own = new Set(r.processes().flatMap((pid) => {
      try {
        return r.xdo("search", "--onlyvisible", "--pid", pid).split("\n").filter(Boolean);
      } catch {
        return [];
      }
    }));
    const main = before.filter((w) => own.has(w.id)).reduce((a, b) => (a && a.w * a.h >= b.w * b.h ? a : b), null);
    if (!main) throw new Error(`no window of the program is visible among ${JSON.stringify(before)}`);
    // The web view fills the window below the menu bar.
    const x = main.x + (main.w - at.iw) + at.x;
    const y = main.y + (main.h - at.ih) + at.y;
    r.xdo("mousemove", "--sync", x, y, "click", 3);
    const menu = await until("the native menu", 5000, async () => {
      const known = new Set(before.map((w) => w.id));
      return windows(r).find((w) => !known.has(w.id) && windowType(r, w.id).includes("_NET_WM_WINDOW_TYPE_POPUP_MENU")) ??
        null;
    });
    r.note(`menu ${menu.w} × ${menu.h} at ${menu.x},${menu.y}; right-click at ${x},${y}`);
    // Its corner is at the click (or as near as the screen allows).
    if (Math.abs(menu.x - x) > 40 || Math.abs(menu.y - y) > 40)
      throw new Error(`the menu opened at ${menu.x},${menu.y}, away from the click at ${x},${y}`);
    const selected = await s.execute(
      "return Array.from(document.querySelectorAll('[role=option][aria-selected=true] .name'), (e) => e.textContent);");
    expectEqual("the row the click selected", selected, [NAMES[1]]);
    await sleep(300);
    r.screenCapture("row-menu");
    // The first item is Preview.
    r.xdo("mousemove", "--sync", menu.x + 30, menu.y + 16);
    await sleep(200);
    r.xdo("click", 1);
    await until("the preview of the row", 10000, async () => (await overlayTitle(s)) === NAMES[1]);
    await until("the menu closed", 5000, async () => !windows(r).some((w) => w.id === menu.id));
    await r.screenshot("row-menu-preview");
    await s.click(await s.find('.overlay button[title="Close the preview"]'));
    await until("overlay closed", 5000, async () => (await overlayTitle(s)) === null);
  });

  await step("a pop-up asked for without a position opens where the pointer is", async () => {
    const main = windows(r).find((w) => w.w === 1200) ?? { x: 0, y: 0 };
    const x = main.x + 700, y = main.y + 450;
    r.xdo("mousemove", "--sync", x, y);
    const before = new Set(windows(r).map((w) => w.id));
    await inPage(s, `async (t) => {
      const rid = await t.invoke("plugin:menu|new", { items: [{ kind: "item", id: "x", text: "Only item", accelerator: null, enabled: true }] });
      await t.invoke("plugin:menu|popup", { rid });
    }`);
    const menu = await until("the pop-up", 5000, async () => windows(r).find((w) => !before.has(w.id) &&
      windowType(r, w.id).includes("_NET_WM_WINDOW_TYPE_POPUP_MENU")) ?? null);
    if (Math.abs(menu.x - x) > 40 || Math.abs(menu.y - y) > 40)
      throw new Error(`the pop-up opened at ${menu.x},${menu.y}, away from the pointer at ${x},${y}`);
    r.xdo("key", "Escape");
    await until("the pop-up closed", 5000, async () => !windows(r).some((w) => w.id === menu.id));
  });

  await step("the Processing dialog keeps the step name on one line beside a long failure (screenshot kept)", async () => {
    // No network here: the model download fails with curl's own long reason.
    await invoke(s, "set_analysis", { enabled: true });
    const failed = await until("the failure", 60000, async () => {
      const a = await invoke(s, "analysis_status");
      return a.phase === "failed" ? a : null;
    });
    r.note(`the failure: ${failed.message}`);
    const pill = await until("the Processing pill", 10000, async () => s.execute(
      "return document.querySelector('button[aria-label=\"Processing\"]');"));
    await s.click(pill);
    await byText(s, '[role="dialog"] h2', "Processing");
    const cells = await until("the Auto tags step", 5000, async () => s.execute(`
      const step = Array.from(document.querySelectorAll('[role="dialog"] .step')).find((e) => e.querySelector(".name").textContent === "Auto tags");
      if (!step) return null;
      const name = step.querySelector(".name"), detail = step.querySelector(".detail");
      const lh = parseFloat(getComputedStyle(name).fontSize) * 1.6;
      return { nameLines: Math.round(name.getBoundingClientRect().height / lh + 0.2), nameHeight: name.getBoundingClientRect().height,
        detailHeight: detail.getBoundingClientRect().height, detail: detail.textContent, lh };`));
    r.note(`name ${cells.nameHeight.toFixed(1)} px high, detail ${cells.detailHeight.toFixed(1)} px`);
    if (cells.detail.length < 60) throw new Error(`the failure is short: ${cells.detail}`);
    if (!(cells.nameHeight < cells.lh)) throw new Error(`the step name takes ${cells.nameHeight} px: more than one line`);
    await r.screenshot("processing-long-failure");
  });
}, { env: { https_proxy: "http://127.0.0.1:9", HTTPS_PROXY: "http://127.0.0.1:9" } });
