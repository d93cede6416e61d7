// What covers the document list hides all of it, its scrollbar too: the list
// of 70 documents is scrolled with the X server's own wheel and a preview or
// the tag picker opened at once; the screen 0.3 s later, while a scrollbar
// that shows on scrolling still shows, and 6 s later, once it has faded,
// must be the same where the cover lies over the list's right edge. The
// list still scrolls and shows where it stands (captures kept).
//   node covered_scrollbars.mjs --binary PATH --out DIR
import path from "node:path";
import { Run, expectEqual, options, pixels } from "./harness.mjs";
import { byText, closePreview, frameText, freshShots, invoke, localCount, overlayTitle, rowNamed, sleep, until,
  waitIdle, writeDoc } from "./ui/actions.mjs";

const run = new Run("covered_scrollbars", options());
freshShots(run);
const COUNT = 70;
const name = (i) => `note-${String(i).padStart(2, "0")}.txt`;
// The right edge of the list where a scrollbar lies, in CSS pixels.
const BAND = 16;

const BOX = `const b = arguments[0] ? document.querySelector(arguments[0]).getBoundingClientRect() : null;
  return b && { left: b.left, top: b.top, right: b.right, bottom: b.bottom };`;
const box = (s, css) => s.execute(BOX, [css]);
const scrollTop = (s) => s.execute("return document.querySelector('.list-scroll').scrollTop;");

// Scrolls the list down by `clicks` notches of the real wheel over its
// middle, and waits until it has come to rest; answers the offsets before and after.
async function wheel(r, s, clicks) {
  const list = await box(s, ".list-scroll");
  const from = await scrollTop(s);
  const [x, y] = await r.screenPoint((list.left + list.right) / 2, (list.top + list.bottom) / 2);
  r.xdo("mousemove", "--sync", x, y, "click", "--repeat", clicks, "--delay", 40, 5);
  let last = null;
  const to = await until("the list to come to rest after the wheel", 10000, async () => {
    const t = await scrollTop(s);
    const rest = t === last && t > from;
    last = t;
    return rest ? t : null;
  }, 100);
  return { from, to };
}

// The list's right edge inside the cover, in device pixels.
function band(list, cover, scale) {
  const r = {
    left: Math.max(list.right - BAND, cover.left), right: Math.min(list.right, cover.right),
    top: Math.max(list.top, cover.top), bottom: Math.min(list.bottom, cover.bottom),
  };
  if (r.right - r.left < BAND / 2 || r.bottom - r.top < 40)
    throw new Error(`the cover does not lie over the list's right edge: ${JSON.stringify({ list, cover })}`);
  return Object.fromEntries(Object.entries(r).map(([k, v]) => [k, Math.round(v * scale)]));
}

// The pixels that differ between two captures, inside the band and
// elsewhere (areas in `skip` left out).
function differences(a, b, area, skip = []) {
  const A = pixels(a), B = pixels(b);
  if (A.width !== B.width || A.height !== B.height) throw new Error("the two captures differ in size");
  const inside = (q, x, y) => x >= q.left && x < q.right && y >= q.top && y < q.bottom;
  let inBand = 0, rest = 0;
  for (let y = 0; y < A.height; y++) {
    for (let x = 0; x < A.width; x++) {
      const i = (y * A.width + x) * 3;
      if (A.data[i] === B.data[i] && A.data[i + 1] === B.data[i + 1] && A.data[i + 2] === B.data[i + 2]) continue;
      if (inside(area, x, y)) inBand++;
      else if (!skip.some((q) => inside(q, x, y))) rest++;
    }
  }
  return { inBand, rest };
}

// Scrolls, opens the cover and keeps a capture 0.3 s and one 6 s after the
// list came to rest. When the cover took too long to show for the first
// capture to fall while a scrollbar would show, it is closed and tried again.
async function coveredPair(r, s, label, { open, close }) {
  // Where the view is on the screen, looked up once: the captures are quick.
  const area = await r.viewArea();
  for (let tries = 1; ; ++tries) {
    const moved = await wheel(r, s, 3);
    const t0 = Date.now();
    await open();
    const shown = Date.now() - t0;
    if (shown > 1500 && tries < 3) {
      r.note(`${label}: the cover took ${shown} ms to show; once more`);
      await close();
      continue;
    }
    await sleep(Math.max(0, 300 - shown));
    const early = await r.screenshot(`${label}-at-0.3-s`, area);
    const at = Date.now() - t0;
    await sleep(Math.max(0, 6000 - (Date.now() - t0)));
    const late = await r.screenshot(`${label}-at-6-s`, area);
    r.note(`${label}: list scrolled from ${moved.from} to ${moved.to} px, cover shown after ${shown} ms, ` +
      `captures at ${at} ms and ${Date.now() - t0} ms`);
    return { early, late, moved };
  }
}

// The top of the scrollbar's thumb in the last 6 px of the list's right
// edge (which no row text reaches), as the screen shows it, or null.
function thumbTop(png, list, scale) {
  const P = pixels(png);
  const x0 = Math.round((list.right - 6) * scale), x1 = Math.round(list.right * scale);
  let run = 0;
  for (let y = Math.round(list.top * scale); y < Math.round(list.bottom * scale); y++) {
    let dark = 0;
    for (let x = x0; x < x1; x++) {
      const i = (y * P.width + x) * 3;
      if ((P.data[i] + P.data[i + 1] + P.data[i + 2]) / 3 < 215) dark++;
    }
    run = dark >= 2 ? run + 1 : 0;
    // a thumb is a run of rows, not a row's one-pixel line
    if (run === 8) return y - 7;
  }
  return null;
}

await run.run(async (r) => {
  // The steps after the first need its library; each of them stands alone.
  const step = (name, body) => r.check(name, body);
  let listed = false;
  const library = path.join(r.home, "Documents", "Notes");
  const now = Math.floor(Date.now() / 1000);
  // Newest first: note-00 at the top.
  for (let i = 0; i < COUNT; i++)
    writeDoc(path.join(library, name(i)), `Note ${i}: bring the ladder, the rope and the lamp.\n`, now - 3600 * (i + 1));
  const s = await r.launch();
  const scale = await s.execute("return devicePixelRatio;");

  await step(`${COUNT} documents are listed and the first is chosen`, async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await byText(s, ".tools .total", `${await localCount(s, COUNT)} documents`, { timeoutMs: 60000 });
    await waitIdle(s);
    await s.click(await rowNamed(s, name(0)));
    await byText(s, "aside.details .name", name(0));
    // Rendered once, so that the previews below show at once.
    await s.click(await byText(s, "aside.details .actions button", "Preview"));
    await until("the preview", 10000, async () => (await overlayTitle(s)) === name(0));
    await frameText(s, await s.find(`iframe[title="Preview of ${name(0)}"]`), "bring the ladder");
    await closePreview(s);
    listed = true;
  });
  if (!listed) return;

  await step("the wheel scrolls the list and its right edge shows where it stands (captures kept)", async () => {
    const list = await box(s, ".list-scroll");
    const first = await wheel(r, s, 2);
    const a = thumbTop(await r.screenshot("list-scrolled"), list, scale);
    const second = await wheel(r, s, 6);
    const b = thumbTop(await r.screenshot("list-scrolled-further"), list, scale);
    r.note(`scrolled to ${first.to} then ${second.to} px; the thumb's top at ${a} then ${b}`);
    if (a === null || b === null || !(b > a)) throw new Error(`no thumb that moves down with the list: ${a}, ${b}`);
    await s.execute("document.querySelector('.list-scroll').scrollTop = 0; return null;");
    // whatever shows on scrolling fades before the next step
    await sleep(6000);
  });

  await step("nothing of the list shows through the preview that covers it (captures kept)", async () => {
    const list = await box(s, ".list-scroll");
    const pair = await coveredPair(r, s, "preview", {
      open: async () => {
        await s.click(await byText(s, "aside.details .actions button", "Preview"));
        await until("the preview", 10000, async () => (await overlayTitle(s)) === name(0), 20);
        await frameText(s, await s.find(`iframe[title="Preview of ${name(0)}"]`), "bring the ladder");
      },
      close: () => closePreview(s),
    });
    try {
      const cover = await box(s, ".overlay");
      const d = differences(pair.early, pair.late, band(list, cover, scale));
      r.note(`pixels changed: ${d.inBand} at the list's right edge, ${d.rest} elsewhere`);
      expectEqual("pixels changed outside the list's right edge (the screen otherwise still)", d.rest, 0);
      expectEqual("pixels changed at the list's right edge, under the preview", d.inBand, 0);
    } finally {
      await closePreview(s);
    }
  });

  await step("nothing of the list shows through the tag picker that covers it (captures kept)", async () => {
    await s.execute("document.querySelector('.list-scroll').scrollTop = 0; return null;");
    await sleep(6000);
    const list = await box(s, ".list-scroll");
    const pickerOpen = async () => (await s.findAll(".picker")).length > 0;
    const pair = await coveredPair(r, s, "tag-picker", {
      open: async () => {
        await s.click(await s.find('button[aria-label="Add a tag"]'));
        await until("the tag picker", 10000, pickerOpen, 20);
      },
      close: async () => {
        await s.click(await s.find('button[aria-label="Add a tag"]'));
        await until("the tag picker closed", 5000, async () => !(await pickerOpen()));
      },
    });
    if (!(await pickerOpen())) throw new Error("the tag picker closed by itself");
    const cover = await box(s, ".picker");
    const field = await box(s, ".picker input");
    const device = (q) => Object.fromEntries(Object.entries(q).map(([k, v]) => [k, Math.round(v * scale)]));
    // The field's caret blinks; the list's edge beside the picker may fade.
    const skip = [device(field), device({ ...list, left: list.right - BAND })];
    const d = differences(pair.early, pair.late, band(list, cover, scale), skip);
    r.note(`pixels changed: ${d.inBand} at the list's right edge under the picker, ${d.rest} elsewhere`);
    expectEqual("pixels changed outside the list's right edge (the screen otherwise still)", d.rest, 0);
    expectEqual("pixels changed at the list's right edge, under the tag picker", d.inBand, 0);
  });
});
