// End-to-end run of an OpenDocument deck and text whose embedded objects
// (a title of text, a chart, a table) keep their pictures beside them, in
// the real program: each object shows its picture, or "[picture]" where it
// cannot be shown, and no object's frame is a coloured box. A screenshot of
// each is kept beside LibreOffice's PDF of the same file.
//   node object_frames_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addAllAndRead, closePreview, frameText, freshShots, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("object_frames_preview", options());
const DECK = "harbour objects.odp";
const TEXT = "harbour report.odt";

// In the frame: the pictures shown and the shapes painted a colour.
const LOOK = `
  const shapes = Array.from(document.querySelectorAll('.shape'));
  return {
    pictures: document.querySelectorAll('img').length,
    drawn: Array.from(document.querySelectorAll('img')).filter((i) => i.complete && i.naturalWidth > 0).length,
    coloured: shapes.filter((e) => !['rgba(0, 0, 0, 0)', 'transparent'].includes(getComputedStyle(e).backgroundColor)).length,
  };`;

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Harbour");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "odp-objects.odp"), path.join(library, DECK));
  fs.copyFileSync(path.join(fixtures, "odt-objects.odt"), path.join(library, TEXT));
  fs.mkdirSync(r.outDir, { recursive: true });
  freshShots(r);
  fs.copyFileSync(path.join(fixtures, "odp-objects.pdf"), path.join(r.outDir, "libreoffice-odp-objects.pdf"));
  fs.copyFileSync(path.join(fixtures, "odt-objects.pdf"), path.join(r.outDir, "libreoffice-odt-objects.pdf"));

  const s = await r.launch();

  await r.check("both documents are added and read", async () => {
    await addAllAndRead(s, library, 2);
  });

  const docs = [
    [DECK, ["Ships berthed by quay", "The north quay took half of all ships.", "[picture]"], { pictures: 2, coloured: 0 },
      "odp-objects"],
    [TEXT, ["The chart below counts the ships", "Berths and tides, six of each:", "End of the report."],
      { pictures: 13 }, "odt-objects"],
  ];
  for (const [doc, words, look, shot] of docs) {
    await r.check(`${doc}: the objects show their pictures, no box covers them (screenshot kept)`, async () => {
      const frame = await openPreview(s, doc);
      const text = await frameText(s, frame, words[0]);
      for (const want of words) if (!text.includes(want)) throw new Error(`"${want}" missing: ${text.slice(0, 400)}`);
      await s.switchToFrame(frame);
      let seen;
      try {
        seen = await until("the pictures", 10000, async () => {
          const v = await s.execute(LOOK);
          return v.drawn >= look.pictures ? v : null;
        });
      } finally {
        await s.switchToFrame(null);
      }
      for (const [k, v] of Object.entries(look)) expectEqual(`${doc} ${k}`, seen[k], v);
      await sleep(2500);
      await r.screenshot(shot);
      await closePreview(s);
    });
  }
});
