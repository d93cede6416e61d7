// A Word document set in Calibri (body) and Cambria (headings) previewed in
// the real program: WebKit sets it in their metric twins, Carlito and
// Caladea, as LibreOffice does. The screenshot is kept beside LibreOffice's
// PDF of the same file and its first page as a PNG.
//   node office_fonts.mjs --binary PATH --out DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, invoke, options, until } from "./harness.mjs";
import { chain, click, freshShots, overlayTitle, rowNamed } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("office_fonts", options());
freshShots(run);
const WORD = "garden plan.docx";

// In the preview page: for the first element whose own font-family names
// `family`, the width of its text as set there, and as set in each of the
// `candidates` named alone (same size and weight). Equal widths over a
// long line tell which face WebKit chose.
const WIDTHS = `
  const [family, candidates] = arguments;
  const el = Array.from(document.querySelectorAll("[style*='font-family']"))
    .find((e) => e.style.fontFamily.replace(/["']/g, "").split(",")[0].trim() === family);
  if (!el) return null;
  const cs = getComputedStyle(el);
  const probe = (fontFamily) => {
    const s = document.createElement("span");
    s.textContent = el.textContent;
    s.style.cssText = "position:absolute;left:0;top:0;white-space:nowrap;visibility:hidden";
    s.style.fontFamily = fontFamily;
    s.style.fontSize = cs.fontSize;
    s.style.fontWeight = cs.fontWeight;
    s.style.fontStyle = cs.fontStyle;
    document.body.append(s);
    const w = s.getBoundingClientRect().width;
    s.remove();
    return w;
  };
  const out = { stack: cs.fontFamily, text: el.textContent.slice(0, 40), own: probe(cs.fontFamily) };
  for (const c of candidates) out[c] = probe("'" + c + "'");
  return out;`;

await run.run(async (r) => {
  const step = chain(r);
  const library = path.join(r.home, "Documents", "Garden");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "office-fonts.docx"), path.join(library, WORD));
  const s = await r.launch();

  await step("the Word document is listed and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("read", 60000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === 1 && files[0].extract !== null;
    });
  });

  let frame = null;
  await step("the preview opens", async () => {
    await click(s, await until("row", 20000, async () => rowNamed(s, WORD).catch(() => null)));
    await click(s, await until("Preview button", 5000, async () => s.execute(
      "return Array.from(document.querySelectorAll('aside.details .actions button')).find((b) => b.textContent === 'Preview') ?? null;")));
    await until("overlay", 5000, async () => (await overlayTitle(s)) === WORD);
    frame = await until("frame", 10000, async () => (await s.findAll(`iframe[title="Preview of ${WORD}"]`))[0] ?? null);
  });

  await step("the body is set in Carlito and the headings in Caladea", async () => {
    await s.switchToFrame(frame);
    try {
      await until("text", 15000, async () => s.execute("return document.body && document.body.innerText.includes('kitchen garden');"));
      await s.execute("return document.fonts.ready.then(() => null);");
      const others = ["DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Serif"];
      const body = await s.execute(WIDTHS, ["Calibri", ["Carlito", "Caladea", ...others]]);
      const heading = await s.execute(WIDTHS, ["Cambria", ["Caladea", "Carlito", ...others]]);
      if (!body || !heading) throw new Error(`no run names Calibri or Cambria: ${JSON.stringify({ body, heading })}`);
      r.note(`body "${body.text}…" in ${body.stack}: ${body.own.toFixed(2)} px; Carlito ${body.Carlito.toFixed(2)} px, ` +
        `DejaVu Sans ${body["DejaVu Sans"].toFixed(2)} px`);
      r.note(`heading "${heading.text}…" in ${heading.stack}: ${heading.own.toFixed(2)} px; Caladea ` +
        `${heading.Caladea.toFixed(2)} px, DejaVu Serif ${heading["DejaVu Serif"].toFixed(2)} px`);
      const matches = (m) => Object.entries(m).filter(([k, v]) => typeof v === "number" && k !== "own" &&
        Math.abs(v - m.own) < 0.01).map(([k]) => k);
      expectEqual("faces as wide as the body", matches(body), ["Carlito"]);
      expectEqual("faces as wide as the heading", matches(heading), ["Caladea"]);
    } finally {
      await s.switchToFrame(null);
    }
  });

  await step("the preview beside LibreOffice's PDF of it (screenshot kept)", async () => {
    const png = await r.screenshot("office-fonts-preview");
    fs.writeFileSync(path.join(r.outDir, "office-fonts-preview.png"), png);
    fs.copyFileSync(path.join(fixtures, "office-fonts.pdf"), path.join(r.outDir, "office-fonts-libreoffice.pdf"));
    try {
      execFileSync("pdftoppm", ["-png", "-r", "96", "-f", "1", "-l", "1", "-singlefile",
        path.join(fixtures, "office-fonts.pdf"), path.join(r.outDir, "office-fonts-libreoffice")]);
    } catch (e) {
      r.note(`no PNG of LibreOffice's PDF (pdftoppm: ${e.message.split("\n")[0]})`);
    }
  });
});
