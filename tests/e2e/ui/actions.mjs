// What the user-level scripts share: finding things on the page the way a
// person would (by what they read), clicking them, and waiting for the
// program's background work. Not a test of its own (CMake globs only the
// scripts beside the harness).
import fs from "node:fs";
import path from "node:path";
import { inPage, invoke, sleep, until } from "../harness.mjs";

// The page script behind byText: the first element matching `css` whose
// trimmed text (or title, or aria-label) equals `text`, or contains it when
// `contains` is set; null when there is none.
const FIND = `
  const [css, text, contains, attr] = arguments;
  const want = (s) => typeof s === "string" && (contains ? s.includes(text) : s.trim() === text);
  for (const el of document.querySelectorAll(css)) {
    const v = attr ? el.getAttribute(attr) : el.textContent.replace(/\\s+/g, " ");
    if (want(v)) return el;
  }
  return null;`;

// Waits for an element by what it reads; answers its WebDriver reference.
export function byText(session, css, text, { contains = false, attr = null, timeoutMs = 10000 } = {}) {
  const what = `${css} ${attr ? `[${attr}]` : "reading"} ${JSON.stringify(text)}`;
  return until(what, timeoutMs, () => session.execute(FIND, [css, text, contains, attr]));
}

// The id inside an element reference, whatever key the driver answers it under.
export const ref = (el) => (typeof el === "string" ? el : Object.values(el)[0]);

// Brings the element into view first, as a user scrolls a wide list sideways.
export async function click(session, el) {
  await session.execute(`arguments[0].scrollIntoView({ block: "center", inline: "center" }); return null;`, [el]);
  try {
    return await session.click(ref(el));
  } catch (e) {
    // The driver finds an element in a sticky header of a scrolled box not
    // interactable although it is on top; the pointer clicks it all the same.
    if (!/not interactable/.test(e.message)) throw e;
    return pointerClick(session, el);
  }
}

// Clicks of the pointer at the middle of the element, as the window shows
// it; two make a double click.
export async function pointerClick(session, el, times = 1) {
  const [x, y] = await session.execute(
    "const b = arguments[0].getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];",
    [el]);
  const press = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
  return session.actions([{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
    { type: "pointerMove", origin: "viewport", x, y }, ...Array.from({ length: times }, () => press).flat()] }]);
}

export async function doubleClick(session, el) {
  await session.execute(`arguments[0].scrollIntoView({ block: "center", inline: "center" }); return null;`, [el]);
  return pointerClick(session, el, 2);
}

export async function clickText(session, css, text, options = {}) {
  const el = await byText(session, css, text, options);
  await click(session, el);
  return el;
}

// The text of every element matching `css`, white space squeezed.
export function texts(session, css) {
  return session.execute(
    `return Array.from(document.querySelectorAll(arguments[0])).map((e) => e.textContent.replace(/\\s+/g, " ").trim());`,
    [css]);
}

export function attrs(session, css, attr) {
  return session.execute(
    `return Array.from(document.querySelectorAll(arguments[0])).map((e) => e.getAttribute(arguments[1]));`,
    [css, attr]);
}

export async function present(session, css) {
  return (await session.findAll(css)).length > 0;
}

// Waits until a page expression is true (and answers its value).
export function waitPage(session, what, expression, timeoutMs = 15000, args = []) {
  return until(what, timeoutMs, () => session.execute(`return (${expression});`, args), 100);
}

// Every listed row, in list order: its tooltip, its snippet's marked words
// and whether it shows a snippet. The list draws only the rows in view, so
// this scrolls it from top to bottom, a view at a time, and back.
export function listedRows(session) {
  return session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const scroller = document.querySelector(".list-scroll");
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    (async () => {
      const rows = new Map();
      let total = 0;
      const keep = scroller ? scroller.scrollTop : 0;
      for (let top = 0; ; top += Math.max(50, scroller.clientHeight)) {
        if (scroller) {
          scroller.scrollTop = top;
          await frames();
        }
        for (const row of document.querySelectorAll('[role="listbox"] .row')) {
          total = Number(row.getAttribute("aria-setsize"));
          rows.set(Number(row.getAttribute("aria-posinset")), {
            tip: row.title,
            marks: Array.from(row.querySelectorAll(".snippet mark"), (m) => m.textContent),
            snippet: row.querySelector(".snippet") !== null,
          });
        }
        if (!scroller || rows.size >= total || top >= scroller.scrollHeight) break;
      }
      if (scroller) {
        scroller.scrollTop = keep;
        await frames();
      }
      done([...rows.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]));
    })().catch((e) => done({ error: String(e) }));`, [], 60000).then((out) => {
    if (!Array.isArray(out)) throw new Error(`the list's rows: ${out?.error ?? JSON.stringify(out)}`);
    return out;
  });
}

// Page code defining showsRows(wanted): whether the list shows the rows of the
// paths in the Set `wanted` and no other. It draws only the rows in view, so
// those drawn must be all of them or, from the first, as many as fill the view.
export const SHOWS_ROWS = String.raw`
  const showsRows = (wanted) => {
    const r = Array.from(document.querySelectorAll('[role="listbox"] .row'));
    const path = (e) => e.title.replace(/( \((missing|unavailable)[^)]*\))?: click to see details.*$/s, "");
    if (r.length === 0 || !r.every((e) => wanted.has(path(e)))) return false;
    if (r[0].getAttribute("aria-posinset") !== "1" || r[0].getAttribute("aria-setsize") !== String(wanted.size)) return false;
    if (r.length === wanted.size) return true;
    const view = document.querySelector(".list-scroll").getBoundingClientRect();
    return r[r.length - 1].getBoundingClientRect().bottom >= view.bottom;
  };`;

// The paths of the listed documents, in list order, from each row's tooltip.
export async function listedPaths(session) {
  return (await listedRows(session)).map((r) => r.tip.replace(/( \((missing|unavailable)[^)]*\))?: click to see details.*$/s, ""));
}

// The program's background work has ended: no scan, nothing left to read.
export async function waitIdle(session, timeoutMs = 120000) {
  let last = null;
  await until("background work to end", timeoutMs, async () => {
    last = await invoke(session, "activity_status");
    return last.scanning === 0 && last.readTotal === 0;
  }, 250).catch((e) => {
    throw new Error(`${e.message} (last status ${JSON.stringify(last)})`);
  });
}

// Writes a text or Markdown document and dates it (seconds since 1970).
export function writeDoc(file, body, mtime) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, body);
  if (mtime !== undefined) fs.utimesSync(file, mtime, mtime);
  return file;
}

// Records in the page whether an element matching `css` ever showed; read
// back with `seen`.
export function watchFor(session, key, css) {
  return session.execute(`
    const [key, css] = arguments;
    window.__e2eSeen = window.__e2eSeen || {};
    window.__e2eSeen[key] = !!document.querySelector(css);
    const obs = new MutationObserver(() => {
      if (document.querySelector(css)) window.__e2eSeen[key] = true;
    });
    obs.observe(document.body, { childList: true, subtree: true });
    return null;`, [key, css]);
}

export function seen(session, key) {
  return session.execute("return !!(window.__e2eSeen && window.__e2eSeen[arguments[0]]);", [key]);
}

// Types into a field as the keyboard would.
export async function typeInto(session, css, text) {
  const el = await session.find(css);
  await click(session, el);
  await session.sendKeys(ref(el), text);
  return el;
}

export { inPage, invoke, sleep, until };

// Copies each deck ({ file, name }) of the fixtures folder into a new
// library folder under its name, and LibreOffice's PDF of it into the run's
// folder; gives the library.
export function stageDecks(run, fixtures, folder, decks) {
  const library = path.join(run.home, "Documents", folder);
  fs.mkdirSync(library, { recursive: true });
  fs.mkdirSync(run.outDir, { recursive: true });
  for (const d of decks) {
    fs.copyFileSync(path.join(fixtures, d.file), path.join(library, d.name));
    const pdf = d.file.replace(/\.[^.]+$/, ".pdf");
    fs.copyFileSync(path.join(fixtures, pdf), path.join(run.outDir, `libreoffice-${pdf}`));
  }
  return library;
}

// Opens a deck's preview, waits for its title and keeps a screenshot; gives
// the frame.
export async function showDeck(run, session, deck, shot) {
  const frame = await openPreview(session, deck.name);
  await frameText(session, frame, deck.title);
  await sleep(1000);
  await run.screenshot(shot);
  return frame;
}

// For each phrase of the slide in the frame: on how many lines it stands,
// and by how many points its paragraph runs past the slide's bottom edge.
export async function phraseLines(session, frame, phrases) {
  await session.switchToFrame(frame);
  try {
    return await session.execute(`
      const slide = document.querySelector('.slide').getBoundingClientRect();
      return arguments[0].map((phrase) => {
        const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n; (n = w.nextNode());) {
          const i = n.data.indexOf(phrase);
          if (i < 0) continue;
          const r = document.createRange();
          r.setStart(n, i);
          r.setEnd(n, i + phrase.length);
          const tops = [];
          for (const q of r.getClientRects())
            if (q.width >= 1 && !tops.some((t) => Math.abs(t - q.top) < q.height / 2)) tops.push(q.top);
          const p = n.parentElement.closest('p');
          const below = Math.max(...[...p.getClientRects()].map((q) => q.bottom)) - slide.bottom;
          return { phrase, lines: tops.length, past: Math.round(below * 0.75 * 10) / 10 };
        }
        return { phrase, lines: 0, past: 0 };
      });`, [phrases]);
  } finally {
    await session.switchToFrame(null);
  }
}

// Adds the folder `library` holding `count` files and waits until all are
// listed and read.
export async function addAllAndRead(session, library, count) {
  await invoke(session, "add_folder", { path: library, fetchCloud: false });
  await until(`${count} rows`, 60000, async () => (await rowNames(session)).length === count);
  await until("reading done", 60000, async () => {
    const files = await invoke(session, "list_files", { q: {} });
    return files.length === count && files.every((f) => f.extract !== null);
  });
}

// Adds the folder `library` holding one file, waits until that file is listed
// and read, and gives its id.
export async function addOneAndRead(session, library) {
  await addAllAndRead(session, library, 1);
  return (await invoke(session, "list_files", { q: {} }))[0].id;
}

// The preview facts the program serves for a file: { status, body }.
export async function previewInfo(session, id) {
  const a = await inPage(session, `async (t, p) => {
    const res = await fetch(t.convertFileSrc(p, "tavix"));
    return { status: res.status, body: await res.text() };
  }`, [`preview-info/${id}`]);
  if (!a.ok) throw new Error(JSON.stringify(a.value));
  return a.value;
}

// The kind and unit count the preview facts give for a file ("slides", 3).
export async function previewFacts(session, id) {
  const a = await previewInfo(session, id);
  if (a.status !== 200) throw new Error(`preview facts: status ${a.status}`);
  const facts = JSON.parse(a.body);
  return [facts.kind, facts.units];
}

// In the current frame: waits until it holds at least `least` pictures and
// each one is decoded or known to be broken; answers how many there are and
// how many were decoded with a size. A picture's own decode() settles only
// then, where `complete` read at some moment may come before its size is known.
export async function decodedPictures(session, least, timeoutMs = 60000) {
  await until(`${least} pictures in the frame`, timeoutMs, () =>
    session.execute("return document.querySelectorAll('img').length >= arguments[0];", [least]));
  return session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const imgs = Array.from(document.querySelectorAll("img"));
    Promise.all(imgs.map((i) => i.decode().then(() => i.naturalWidth > 0, () => false)))
      .then((ok) => done({ images: imgs.length, drawn: ok.filter(Boolean).length }));`, [], timeoutMs);
}

// The text of a preview frame once it holds `want`.
export async function frameText(session, frame, want) {
  await session.switchToFrame(frame);
  try {
    return await until(`"${want}" in the frame`, 15000, async () => {
      const t = await session.execute("return document.body ? document.body.innerText : '';");
      return t.includes(want) ? t : null;
    });
  } finally {
    await session.switchToFrame(null);
  }
}

// A step that needs the steps before it: skipped once one has failed.
export function chain(r) {
  return async (name, body) => {
    if (r.failed) {
      r.note(`skipped: ${name}`);
      return;
    }
    await r.check(name, body);
  };
}

// Drops the screenshots of an earlier run of the same script.
export function freshShots(run) {
  for (const f of fs.readdirSync(run.outDir)) if (f.endsWith(".png")) fs.rmSync(path.join(run.outDir, f));
}

// A count as the page writes it (the locale's digit grouping).
export function localCount(session, n) {
  return session.execute("return Number(arguments[0]).toLocaleString();", [n]);
}

// The names of the rows the list shows, in order.
export function rowNames(session) {
  return session.execute(
    "return Array.from(document.querySelectorAll('[role=option]')).map((b) => b.querySelector('.name').textContent);");
}

// The list row of the document of that name; fails naming the rows shown.
export async function rowNamed(session, name) {
  const el = await session.execute(
    "return Array.from(document.querySelectorAll('[role=option]')).find((b) => b.querySelector('.name').textContent === arguments[0]) ?? null;",
    [name]);
  if (!el) throw new Error(`no row ${name} among ${JSON.stringify(await rowNames(session))}`);
  return el;
}

// The preview overlay's title, or null while it is closed.
export function overlayTitle(session) {
  return session.execute(
    "const o = document.querySelector('.overlay[role=dialog] h2'); return o ? o.textContent : null;");
}

// Closes the preview overlay and waits until it is gone.
export async function closePreview(session) {
  await session.click(await session.find('.overlay button[title="Close the preview"]'));
  await until("overlay closed", 5000, async () => (await overlayTitle(session)) === null);
}

// Runs fn inside the frame and switches back whatever happens.
export async function inFrame(session, frame, fn) {
  await session.switchToFrame(frame);
  try {
    return await fn();
  } finally {
    await session.switchToFrame(null);
  }
}

// Selects the row and presses the details pane's Preview button; answers the
// overlay's frame once it is there.
export async function openPreview(session, name) {
  if ((await overlayTitle(session)) !== null) await closePreview(session);
  await session.click(await rowNamed(session, name));
  // A click that lands while the lists reload around it can be lost: press
  // the button again, a few times at most.
  for (let tries = 1; ; ++tries) {
    await session.click(await until("Preview button", 5000, async () => session.execute(
      "return Array.from(document.querySelectorAll('aside.details .actions button')).find((b) => b.textContent === 'Preview') ?? null;")));
    try {
      await until("overlay", 5000, async () => (await overlayTitle(session)) === name);
      break;
    } catch (e) {
      if (tries === 3) throw e;
    }
  }
  return until("frame", 10000, async () => (await session.findAll(`iframe[title="Preview of ${name}"]`))[0] ?? null);
}

// Opens the preview and steps to slide `n` (1 the first; 0 for a document of
// no slides) with the bar's next button, as a person does. With `of`, the bar
// must count that many slides; a deck of one slide shows no bar.
export async function openSlide(session, name, n, of = null) {
  const frame = await openPreview(session, name);
  const label = () => session.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
  const at = (i) => until(`slide ${i}`, 5000, async () => {
    const l = (await label()) || "";
    return of === null ? l.startsWith(`Slide ${i} of`) : l === `Slide ${i} of ${of}`;
  });
  for (let i = 1; i < n; ++i) {
    await at(i);
    await session.click(await session.find('.overlay button[aria-label="Show the next slide"]'));
  }
  if (of === null ? n > 0 : of > 1) await at(n);
  return frame;
}
