// End-to-end run of a Word 97-2003 preview with pictures in the real
// program: the LibreOffice-made .doc with PNG, JPEG and EMF pictures, an
// anchored picture and a filled rectangle, its screenshot kept for a look
// beside LibreOffice's own page.
//   node doc_pictures.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, invoke, options, until } from "./harness.mjs";
import { closePreview, decodedPictures, openPreview, rowNames } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("doc_pictures", options());

const NAME = "pictures.doc";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Word 97");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "doc-pictures.doc"), path.join(library, NAME));

  const s = await r.launch();

  await r.check("the .doc is added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("one row", 60000, async () => (await rowNames(s)).length === 1);
  });

  await r.check("its pictures and the filled rectangle show (screenshot kept)", async () => {
    const frame = await openPreview(s, NAME);
    await s.switchToFrame(frame);
    let facts;
    try {
      const page = await until("the page", 60000, async () => s.execute(`
        const text = document.body ? document.body.innerText : "";
        if (!text.includes("The end.")) return null;
        const imgs = Array.from(document.querySelectorAll("img"));
        const kind = (k) => imgs.filter((i) => i.src.startsWith("data:image/" + k)).length;
        const filled = Array.from(document.querySelectorAll("div"))
          .filter((d) => getComputedStyle(d).backgroundColor === "rgb(51, 102, 204)").length;
        return { kinds: [kind("png"), kind("jpeg"), kind("svg+xml")], filled, text };`));
      facts = { ...page, ...(await decodedPictures(s, 4)) };
    } finally {
      await s.switchToFrame(null);
    }
    await r.screenshot("pictures-overlay");
    expectEqual("pictures", [facts.images, facts.drawn, ...facts.kinds, facts.filled], [4, 4, 2, 1, 1, 1]);
    for (const want of ["A PNG in the line", "anchors a blue rectangle", "The end."])
      if (!facts.text.includes(want)) throw new Error(`"${want}" is not on the page`);
    await closePreview(s);
  });
});
