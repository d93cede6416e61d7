// End-to-end run of an OpenDocument presentation in the real program:
// previewed from the library, its slides stepped through with the pane's
// buttons, a screenshot of each kept beside LibreOffice's PDF of the file.
//   node odp_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addOneAndRead, closePreview, frameText as textOf, openPreview, previewInfo } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("odp_preview", options());
const DECK = "review talk.odp";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Talks");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "talk.odp"), path.join(library, DECK));
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "talk.pdf"), path.join(r.outDir, "libreoffice-talk.pdf"));

  const s = await r.launch();
  const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
  const frame = async () => (await s.findAll(`iframe[title="Preview of ${DECK}"]`))[0];
  let id = null;

  await r.check("the presentation is added and read", async () => {
    id = await addOneAndRead(s, library);
  });

  await r.check("the preview knows the presentation as three slides", async () => {
    const a = await previewInfo(s, id);
    expectEqual("status", a.status, 200);
    const facts = JSON.parse(a.body);
    expectEqual("facts", [facts.kind, facts.units], ["slides", 3]);
  });

  // The master's footer, date and number show as each page's style says.
  const wants = [
    [["The plan for next year", "Rectangle", "Rounded", "16 December 2026", "R&D review"], []],
    [["Every kind of shape", "In a group", "Page 2"], ["R&D review", "Speaker notes are not shown"]],
    [["Costs by quarter", "Research", "135", "R&D review", "3"], ["16 December 2026"]],
  ];
  await r.check("each slide is shown in turn with its master (screenshots kept)", async () => {
    await openPreview(s, DECK);
    for (let i = 0; i < wants.length; ++i) {
      const [present, absent] = wants[i];
      if (i > 0) await s.click(await s.find('.overlay button[aria-label="Show the next slide"]'));
      await until(`slide ${i + 1}`, 5000, async () => (await label()) === `Slide ${i + 1} of 3`);
      const text = await textOf(s, await frame(), present[0]);
      for (const want of present) if (!text.includes(want)) throw new Error(`"${want}" missing: ${text.slice(0, 400)}`);
      for (const never of absent) if (text.includes(never)) throw new Error(`"${never}" is on slide ${i + 1}`);
      if (i === 1) {
        await s.switchToFrame(await frame());
        try {
          expectEqual("pictures", await s.execute("return document.querySelectorAll('img').length;"), 1);
        } finally {
          await s.switchToFrame(null);
        }
      }
      await sleep(1000);
      await r.screenshot(`slide-${i + 1}`);
    }
    await s.click(await s.find('.overlay button[aria-label="Show the previous slide"]'));
    await until("slide 2 again", 5000, async () => (await label()) === "Slide 2 of 3");
    await closePreview(s);
  });
});
