// End-to-end run of workbooks whose pages once padded every row out to the
// widest (.xlsx, .xls and .ods): each previewed in the real program, whose
// page stays a few megabytes and shows its last row within seconds, with the
// sheet's notice that only the first part of it is shown.
//   node padded_sheets.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { closePreview, inPage, invoke, openPreview, rowNames } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("padded_sheets", options());
// The last row each page shows (none: the far row does not fit the page).
const BOOKS = [
  { name: "padded rows.xlsx", from: "padded-rows.xlsx", last: "1941" },
  { name: "padded rows.xls", from: "padded-rows.xls", last: "1941" },
  { name: "padded rows.ods", from: "padded-rows.ods", last: "194" },
  { name: "far row.xlsx", from: "padded-far-row.xlsx", last: "" },
];
const NOTICE = 'Sheet "Padded" is large, so only the first part of it is shown.';

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Padded");
  fs.mkdirSync(library, { recursive: true });
  for (const b of BOOKS) fs.copyFileSync(path.join(fixtures, b.from), path.join(library, b.name));

  const s = await r.launch();
  const ids = {};

  await r.check("the workbooks are added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("four rows", 60000, async () => (await rowNames(s)).length === BOOKS.length);
    await until("reading done", 60000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === BOOKS.length && files.every((f) => f.extract !== null);
    });
    for (const f of await invoke(s, "list_files", { q: {} })) ids[path.basename(f.path)] = f.id;
  });

  for (const b of BOOKS) {
    await r.check(`${b.name}: a page of a few megabytes`, async () => {
      const started = Date.now();
      const a = await inPage(s, `async (t, p) => {
        const res = await fetch(t.convertFileSrc(p, "tavix"));
        return { status: res.status, size: (await res.arrayBuffer()).byteLength };
      }`, [`preview/${ids[b.name]}`]);
      if (!a.ok) throw new Error(JSON.stringify(a.value));
      expectEqual("status", a.value.status, 200);
      r.note(`${b.name}: page of ${(a.value.size / 1048576).toFixed(2)} MiB, read and written in ` +
        `${((Date.now() - started) / 1000).toFixed(1)} s`);
      if (a.value.size > 4 * 1048576) throw new Error(`the page is ${a.value.size} bytes`);
    });

    await r.check(`${b.name}: shown within seconds, its last row drawn (screenshot kept)`, async () => {
      const started = Date.now();
      const frame = await openPreview(s, b.name);
      await s.switchToFrame(frame);
      try {
        // The notice, and the last row's number cell laid out on the page.
        await until("the page shown", 30000, async () => s.execute(`
          const notes = Array.from(document.querySelectorAll('.notes'), (n) => n.textContent);
          if (JSON.stringify(notes) !== ${JSON.stringify(JSON.stringify([NOTICE]))}) return false;
          const heads = document.querySelectorAll('table.s th.r');
          const last = heads[heads.length - 1];
          return !!last && last.textContent === ${JSON.stringify(b.last)} && last.getBoundingClientRect().height > 0;`));
      } finally {
        await s.switchToFrame(null);
      }
      const seconds = (Date.now() - started) / 1000;
      r.note(`${b.name}: shown in ${seconds.toFixed(1)} s`);
      // Seconds in a release build on a quiet machine; a sanitized build on a
      // busy one takes several times that.
      if (seconds > 30) throw new Error(`shown after ${seconds} s`);
      await sleep(500);
      await r.screenshot(b.from.replace(/\./g, "-"));
      await closePreview(s);
    });
  }
});
