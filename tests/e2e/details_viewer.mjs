// End-to-end run of the details pane, the tag picker, undo and redo, the
// preview overlay and the viewer window, driven like a user would.
//   node details_viewer.mjs --binary PATH --out DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, inPage, invoke, options, sleep, until } from "./harness.mjs";
import { overlayTitle as overlayTitleOf, rowNamed, rowNames } from "./ui/actions.mjs";
import { keys } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures");
const run = new Run("details_viewer", options());

const NOTES = "alpha notes.md";
const LETTER = "bravo letter.txt";
const REPORT = "charlie report.pdf";
const PDF_ADDRESS = /^http:\/\/127\.0\.0\.1:(\d+)\/[0-9a-f]{32}\/(\d+)\.pdf$/;

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Library");
  fs.mkdirSync(library, { recursive: true });
  fs.writeFileSync(path.join(library, NOTES),
    "# Garden plans\n\nPlant the **tulips** before the frost.\n\n- compost\n- water\n");
  fs.writeFileSync(path.join(library, LETTER), "Dear bank,\n\nPlease find the tax papers enclosed.\n");
  fs.copyFileSync(path.join(fixtures, "pdf", "libreoffice.pdf"), path.join(library, REPORT));

  const s = await r.launch();
  const check = (name, body) => r.check(name, body);

  const rows = () => rowNames(s);
  const row = (name) => rowNamed(s, name);
  const selectedNames = () => s.execute(
    "return Array.from(document.querySelectorAll('[role=option][aria-selected=true]')).map((b) => b.querySelector('.name').textContent);");
  const noticeTexts = () => s.execute(
    "return Array.from(document.querySelectorAll('.notice .text')).map((n) => n.textContent);");
  // The Tags section's row of that name, as [name, count], or null.
  const tagRow = (name) => s.execute(`
    const nav = document.querySelector('nav[aria-label="Narrow the list"]');
    const r = Array.from(nav.querySelectorAll('.row')).find((b) => b.querySelector('.text')?.textContent === arguments[0]);
    return r ? [r.querySelector('.text').textContent, r.querySelector('.count').textContent] : null;`, [name]);
  const ctrlClick = (element) => s.actions([
    { type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: keys.control }, { type: "pause", duration: 0 }, { type: "pause", duration: 0 },
      { type: "pause", duration: 0 }, { type: "keyUp", value: keys.control }] },
    { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
      { type: "pause", duration: 0 }, { type: "pointerMove", origin: element, x: 0, y: 0 },
      { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }, { type: "pause", duration: 0 }] },
  ]);
  const overlayTitle = () => overlayTitleOf(s);

  await check("the library folder is added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("three rows", 60000, async () => (await rows()).length === 3);
    // Every document has been read once its extraction state is known.
    await until("reading done", 60000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === 3 && files.every((f) => f.extract !== null);
    });
    expectEqual("rows", [...(await rows())].sort(), [NOTES, LETTER, REPORT].sort());
  });

  await check("two documents are selected with a click and a Ctrl+click", async () => {
    await s.click(await row(NOTES));
    await ctrlClick(await row(LETTER));
    await until("two selected", 5000, async () => (await selectedNames()).length === 2);
    expectEqual("selected", [...(await selectedNames())].sort(), [NOTES, LETTER].sort());
    // The details pane shows the last one picked.
    expectEqual("details name", await s.text(await s.find("aside.details h2.name")), LETTER);
  });

  await check("the tag picker makes the tag “Tax Return” for both", async () => {
    const add = await s.find('button[aria-label="Add a tag"]');
    expectEqual("tip", await s.execute("return arguments[0].title;", [add]), "Put a tag on 2 selected documents");
    await s.click(add);
    const field = await until("picker field", 5000, async () => {
      const f = await s.findAll('input[aria-label="Find or create a tag"]');
      return f[0] ?? null;
    });
    expectEqual("focused", await s.execute(
      "return document.activeElement === arguments[0];", [field]), true);
    expectEqual("empty picker", await s.execute(
      "return document.querySelector('.picker .more')?.textContent ?? null;"), "No tags yet. Type a name to make one.");
    await s.sendKeys(field, "#Tax  Return");
    const create = await until("create row", 5000, async () => s.execute(
      "return document.querySelector('.picker .create')?.textContent ?? null;"));
    expectEqual("create row", create, "+ Create tag “Tax Return”");
    await s.sendKeys(field, keys.enter);
    await until("picker closed", 5000, async () => (await s.findAll(".picker")).length === 0);
  });

  await check("the Tags count reads 2 and the notice names the action", async () => {
    await s.click(await s.execute(
      "return Array.from(document.querySelectorAll('nav .head')).find((b) => b.querySelector('.label').textContent.startsWith('Tags'));"));
    await until("tag row", 10000, async () => (await tagRow("Tax Return"))?.[1] === "2");
    await until("notice", 10000, async () => (await noticeTexts()).includes("Tagged 2 documents as Tax Return"));
    const undo = await s.execute(
      "const a = document.querySelector('.notice .action'); return a ? [a.textContent, a.title] : null;");
    expectEqual("undo action", undo, ["Undo", "Take back: Tagged 2 documents as Tax Return"]);
    const chips = await s.execute(
      "return Array.from(document.querySelectorAll('aside.details .chip:not(.auto)')).map((c) => c.firstChild.textContent);");
    expectEqual("chips", chips, ["Tax Return"]);
    await r.screenshot("tagged");
  });

  await check("Ctrl+Z undoes the tagging and Ctrl+Y redoes it", async () => {
    // The focus is on the page, not in a field.
    await s.execute("document.activeElement?.blur(); return null;");
    await s.chord(keys.control, "z");
    await until("undone", 10000, async () => (await noticeTexts()).includes("Undid: Tagged 2 documents as Tax Return"));
    await until("tag gone", 10000, async () => (await tagRow("Tax Return")) === null);
    await s.chord(keys.control, "y");
    await until("redone", 10000, async () => (await noticeTexts()).includes("Redid: Tagged 2 documents as Tax Return"));
    await until("tag back", 10000, async () => (await tagRow("Tax Return"))?.[1] === "2");
    const tip = await s.execute("return document.querySelector('button[aria-label=Undo]').title;");
    expectEqual("undo tip", tip, "Undo: Tagged 2 documents as Tax Return (Ctrl+Z)");
  });

  await check("Ctrl+Z in the search box undoes the typing, not the tagging", async () => {
    const search = await s.find('input[type="search"]');
    await s.click(search);
    await s.sendKeys(search, "zebra");
    await until("no match", 10000, async () => (await rows()).length === 0);
    await s.chord(keys.control, "z");
    await until("typing undone", 5000, async () => (await s.execute("return arguments[0].value;", [search])) !== "zebra");
    await until("all rows", 10000, async () => (await rows()).length === 3);
    await sleep(500);
    const texts = await noticeTexts();
    if (texts.some((t) => t.startsWith("Undid"))) throw new Error(`the library undid: ${JSON.stringify(texts)}`);
    expectEqual("tag kept", await tagRow("Tax Return"), ["Tax Return", "2"]);
    await s.execute("arguments[0].blur(); return null;", [search]);
  });

  await check("with 26 tags, a name of 61 characters says the limit and Enter makes nothing", async () => {
    for (let i = 1; i <= 25; i++) await invoke(s, "create_tag", { name: `Tag ${String(i).padStart(2, "0")}` });
    await until("26 tags", 10000, async () => (await invoke(s, "list_tags", {})).length === 26);
    await s.click(await row(NOTES));
    await until("tag rows", 10000, async () => (await tagRow("Tag 25")) !== null);
    await s.click(await s.find('button[aria-label="Add a tag"]'));
    const field = await until("picker field", 5000, async () =>
      (await s.findAll('input[aria-label="Find or create a tag"]'))[0] ?? null);
    await s.sendKeys(field, "n".repeat(61));
    const line = () => s.execute("return document.querySelector('.picker .more')?.textContent ?? null;");
    await until("limit line", 5000, async () => (await line()) === "A tag name can have at most 60 characters.");
    await s.sendKeys(field, keys.enter);
    await sleep(500);
    expectEqual("picker still open", (await s.findAll(".picker")).length, 1);
    expectEqual("no tag made", (await invoke(s, "list_tags", {})).length, 26);
    expectEqual("line kept", await line(), "A tag name can have at most 60 characters.");
    await r.screenshot("tag-name-too-long");
    await s.sendKeys(field, keys.escape);
    await until("picker closed", 5000, async () => (await s.findAll(".picker")).length === 0);
  });

  await check("a double-click on the Markdown file opens the overlay and Escape in the frame closes it", async () => {
    await s.doubleClick(await row(NOTES));
    await until("overlay", 5000, async () => (await overlayTitle()) === NOTES);
    const frame = await until("frame", 10000, async () => (await s.findAll(`iframe[title="Preview of ${NOTES}"]`))[0] ?? null);
    expectEqual("sandbox", await s.execute("return arguments[0].getAttribute('sandbox');", [frame]), "allow-scripts");
    await s.switchToFrame(frame);
    try {
      await until("preview text", 15000, async () => (await s.execute(
        "return document.body ? document.body.innerText : '';")).includes("Garden plans"));
      const heading = await s.execute("const h = document.querySelector('h1'); return h ? h.textContent : null;");
      expectEqual("heading", heading, "Garden plans");
      await r.screenshot("overlay-markdown");
      await s.click(await s.find("body"));
      await s.chord(keys.escape);
    } finally {
      await s.switchToFrame(null);
    }
    await until("overlay closed", 5000, async () => (await overlayTitle()) === null);
  });

  await check("a PDF loads in the overlay from the loopback server", async () => {
    await s.click(await row(REPORT));
    await s.click(await until("Preview button", 5000, async () => s.execute(
      "return Array.from(document.querySelectorAll('aside.details .actions button')).find((b) => b.textContent === 'Preview') ?? null;")));
    await until("overlay", 5000, async () => (await overlayTitle()) === REPORT);
    const frame = await until("frame", 10000, async () => (await s.findAll(`iframe[title="Preview of ${REPORT}"]`))[0] ?? null);
    const src = await s.execute("return arguments[0].src;", [frame]);
    const m = PDF_ADDRESS.exec(src);
    if (!m) throw new Error(`frame address ${src}`);
    expectEqual("no sandbox", await s.execute("return arguments[0].hasAttribute('sandbox');", [frame]), false);
    const answer = await fetch(src, { signal: AbortSignal.timeout(5000) });
    expectEqual("status", answer.status, 200);
    expectEqual("type", answer.headers.get("content-type"), "application/pdf");
    const body = Buffer.from(await answer.arrayBuffer());
    expectEqual("bytes", body.equals(fs.readFileSync(path.join(library, REPORT))), true);
    // What the frame shows: the page of the PDF, drawn by the web view.
    await s.switchToFrame(frame);
    try {
      expectEqual("PDF document", await s.execute("return document.contentType;"), "application/pdf");
      // The web view draws the PDF with its own viewer, in a frame inside.
      await s.switchToFrame(await until("viewer frame", 10000, async () => (await s.findAll("iframe"))[0] ?? null));
      await until("PDF text shown", 20000, async () => s.execute(
        "return Array.from(document.querySelectorAll('.textLayer')).map((l) => l.textContent).join(' ').includes('Tavix fixture written by LibreOffice');"));
    } finally {
      await s.switchToFrame(null);
    }
    await r.screenshot("overlay-pdf");
    await s.click(await s.find('.overlay button[title="Close the preview"]'));
    await until("overlay closed", 5000, async () => (await overlayTitle()) === null);
  });

  let viewer = null;
  // The titles of the program's top-level windows, as the X server knows them.
  const windowTitles = () => {
    const pid = r.processes()[0];
    const env = Object.fromEntries(fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0")
      .filter((v) => /^(DISPLAY|XAUTHORITY)=/.test(v)).map((v) => [v.slice(0, v.indexOf("=")), v.slice(v.indexOf("=") + 1)]));
    const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", env, stdio: ["ignore", "pipe", "pipe"] });
    return [...tree.matchAll(/^\s+0x[0-9a-f]+ "([^"]*)"/gm)].map((m) => m[1]);
  };
  // The document the viewer window shows: its frame's title and address.
  const viewerFrame = async () => {
    await s.switchTo(viewer);
    try {
      return await s.execute("const f = document.querySelector('iframe'); return f ? [f.title, f.src] : null;");
    } finally {
      await s.switchTo(r.mainHandle);
    }
  };
  const viewerShows = (name) => until(`viewer shows ${name}`, 15000, async () => {
    const f = await viewerFrame();
    return f && f[0] === `Preview of ${name}` && windowTitles().includes(`${name} - Tavix viewer`) ? f : null;
  });

  await check("Pop out moves the preview to the viewer window", async () => {
    await s.doubleClick(await row(NOTES));
    await until("overlay", 5000, async () => (await overlayTitle()) === NOTES);
    await s.click(await s.find('.overlay button[title^="Show this preview in a window of its own"]'));
    viewer = await until("viewer window", 15000, async () => (await s.handles()).find((h) => h !== r.mainHandle) ?? null);
    await until("overlay closed", 5000, async () => (await overlayTitle()) === null);
    await viewerShows(NOTES);
    await s.switchTo(viewer);
    try {
      await s.switchToFrame(await s.find("iframe"));
      await until("viewer text", 15000, async () => (await s.execute(
        "return document.body ? document.body.innerText : '';")).includes("Garden plans"));
      await s.switchToFrame(null);
      expectEqual("follow switch", await s.execute(
        "const c = document.querySelector('input[type=checkbox]'); return c ? c.checked : null;"), true);
      // Its page process stays small: drawn without accelerated compositing, as the main window's.
      expectEqual("3D transforms (composited only)",
        await s.execute("return matchMedia('(-webkit-transform-3d)').matches;"), false);
      await r.screenshot("viewer-markdown");
    } finally {
      await s.switchTo(r.mainHandle);
    }
  });

  await check("the viewer follows the selection of the main window", async () => {
    await s.click(await row(LETTER));
    await viewerShows(LETTER);
    await s.click(await row(REPORT));
    const [, src] = await viewerShows(REPORT);
    if (!PDF_ADDRESS.test(src)) throw new Error(`viewer frame address ${src}`);
    await s.switchTo(viewer);
    try {
      await s.switchToFrame(await s.find("iframe"));
      await s.switchToFrame(await until("viewer frame", 10000, async () => (await s.findAll("iframe"))[0] ?? null));
      await until("PDF text shown", 20000, async () => s.execute(
        "return Array.from(document.querySelectorAll('.textLayer')).map((l) => l.textContent).join(' ').includes('Tavix fixture written by LibreOffice');"));
      await s.switchToFrame(null);
      await r.screenshot("viewer-pdf");
    } finally {
      await s.switchTo(r.mainHandle);
    }
  });

  await check("the viewer's Close button closes it and the main window hears so", async () => {
    const heard = await inPage(s, `async (t) => {
      window.__e2eViewerClosed = 0;
      await t.listen("viewer-closed", () => { window.__e2eViewerClosed += 1; });
    }`);
    if (!heard.ok) throw new Error(JSON.stringify(heard.value));
    await s.switchTo(viewer);
    try {
      // The window goes away under the click: its answer may be lost.
      await s.click(await s.find('button[title="Close this window"]')).catch((e) => {
        if (!/no such window/.test(e.message)) throw e;
      });
    } finally {
      await s.switchTo(r.mainHandle);
    }
    await until("viewer gone", 10000, async () => (await s.handles()).length === 1);
    await until("viewer-closed heard", 10000, async () => (await s.execute("return window.__e2eViewerClosed;")) >= 1);
    expectEqual("only the main window's title", windowTitles().filter((t) => t.endsWith("Tavix viewer")), []);
  });

  await check("closing the main window closes the viewer and ends the program", async () => {
    await s.doubleClick(await row(LETTER));
    await until("overlay", 5000, async () => (await overlayTitle()) === LETTER);
    await s.click(await s.find('.overlay button[title^="Show this preview in a window of its own"]'));
    viewer = await until("viewer window", 15000, async () => (await s.handles()).find((h) => h !== r.mainHandle) ?? null);
    await viewerShows(LETTER);
    expectEqual("windows", (await s.handles()).length, 2);
    await inPage(s, `(t) => t.invoke("plugin:window|close")`).catch(() => undefined);
    await until("program exit", 20000, async () => r.processes().length === 0);
  });
  await s.close();
  r.session = null;
});
