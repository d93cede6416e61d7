// Clean up moves an extra copy to the desktop's Trash; Settings removes a
// folder and keeps the preview mode across a restart; a preview page
// refuses an outside image.
//   node cleanup_settings.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { Run, expectEqual, options } from "./harness.mjs";
import {
  attrs, byText, chain, freshShots, click, doubleClick, clickText, ref, invoke, listedPaths, present, sleep, texts, until, waitIdle, waitPage, writeDoc,
} from "./ui/actions.mjs";

const run = new Run("cleanup_settings", options());
freshShots(run);

const formatSize = (b) => (b < 1024 ? `${b} B` : `${(b / 1024).toFixed(1)} KB`);
const CONTRACT = `Contract of lease\n\n${"The tenant pays the rent on the first day of each month. ".repeat(30)}\n`;

function fillHome(home) {
  const papers = path.join(home, "Papers");
  const other = path.join(home, "Other");
  const t = Date.UTC(2024, 2, 3, 12) / 1000;
  const copies = [
    writeDoc(path.join(papers, "2023", "lease.txt"), CONTRACT, t),
    writeDoc(path.join(papers, "scans", "lease copy.txt"), CONTRACT, t + 86400),
  ];
  writeDoc(path.join(papers, "notes.md"), "# Notes\n\nThe meeting is on Monday.\n", t);
  const others = [
    writeDoc(path.join(other, "recipe.txt"), "Bread: flour, water, salt.\n", t),
    writeDoc(path.join(other, "poem.txt"), "The sea, the sea.\n", t),
  ];
  return { papers, other, copies, others };
}

// The lines of the shown duplicate sets: mark, path, checked.
const SET_LINES = `return Array.from(document.querySelectorAll(".set .file")).map((l) => ({
  mark: l.querySelector(".mark").textContent.trim(), path: l.title, checked: l.querySelector("input").checked }));`;

const trashName = (p) => `file://${p.split("/").map(encodeURIComponent).join("/")}`;

await run.run(async (r) => {
  const step = chain(r);
  const home = fillHome(r.home);
  const trash = path.join(r.home, ".local/share/Trash");
  let s = await r.launch();

  await step("two folders are added and read", async () => {
    await invoke(s, "add_folder", { path: home.papers, fetchCloud: false });
    await invoke(s, "add_folder", { path: home.other, fetchCloud: false });
    await waitIdle(s);
    // identical copies show as one row
    await byText(s, ".tools .total", "4 documents", { timeoutMs: 20000 });
  });

  let extra = null;
  let keeper = null;
  await step("Clean up shows the one set of identical documents", async () => {
    await clickText(s, '[role="tab"]', "Clean up");
    await byText(s, ".page .summary", `1 set of identical documents: 1 extra copy, ${formatSize(CONTRACT.length)}.`);
    expectEqual("sets", (await s.findAll(".set")).length, 1);
    const lines = await s.execute(SET_LINES);
    expectEqual("paths", lines.map((l) => l.path).sort(), [...home.copies].sort());
    expectEqual("marks", lines.map((l) => l.mark).sort(), ["Extra", "Keep"]);
    for (const l of lines) expectEqual(`${l.path} checked`, l.checked, l.mark === "Keep");
    await byText(s, ".move-all button.danger", "Move to Trash…");
    await r.screenshot("cleanup-set");
    // the user keeps the other copy
    extra = lines.find((l) => l.mark === "Keep").path;
    keeper = lines.find((l) => l.mark === "Extra").path;
  });

  await step("choosing the other copy moves the Keep mark", async () => {
    const radio = await s.execute(`return Array.from(document.querySelectorAll(".set .file")).find((l) => l.title === arguments[0]).querySelector("input");`, [keeper]);
    await click(s, radio);
    await until("the new keeper", 5000, async () => {
      const lines = await s.execute(SET_LINES);
      return lines.find((l) => l.path === keeper)?.mark === "Keep" && lines.find((l) => l.path === extra)?.mark === "Extra";
    });
    await r.screenshot("cleanup-other-keeper");
  });

  await step("the confirmation names the bin, the file and its size", async () => {
    await clickText(s, ".set .files > button", "Move to Trash…");
    await byText(s, '[role="dialog"] h2', "Move to the Trash?");
    await byText(s, '[role="dialog"] .body', `1 file (${formatSize(CONTRACT.length)}) will be moved to the Trash. ` +
      "The one marked “Keep” in each set stays where it is. You can get them back from the Trash.");
    await r.screenshot("cleanup-confirm");
    await clickText(s, '[role="dialog"] footer button', "Move to Trash");
  });

  await step("the extra copy is in the Trash of the home and the page has no sets", async () => {
    await byText(s, ".page .hint", "Every document is a different file.", { timeoutMs: 15000 });
    expectEqual("summary", await present(s, ".page .summary"), false);
    expectEqual("alert", await present(s, '.page header [role="alert"]'), false);
    expectEqual("the kept copy stays", fs.existsSync(keeper), true);
    expectEqual("the extra left its folder", fs.existsSync(extra), false);
    const name = path.basename(extra);
    const inTrash = path.join(trash, "files", name);
    expectEqual("in Trash/files", fs.readFileSync(inTrash, "utf8"), CONTRACT);
    const info = fs.readFileSync(path.join(trash, "info", `${name}.trashinfo`), "utf8");
    const pathLine = info.split("\n").find((l) => l.startsWith("Path="));
    if (!info.startsWith("[Trash Info]\n") || !/\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d/.test(info) ||
      decodeURIComponent(pathLine.slice(5)) !== extra)
      throw new Error(`trashinfo: ${JSON.stringify(info)} (want ${trashName(extra)})`);
    await r.screenshot("cleanup-done");
  });

  await step("removing a folder in Settings clears the browse folder filter", async () => {
    await clickText(s, '[role="tab"]', "Browse");
    await clickText(s, "nav .head", "Folders", { contains: true });
    await clickText(s, "nav .row", "Other", { contains: true });
    await byText(s, ".tools .chip", "Folder “Other”", { contains: true });
    await until("only Other", 10000, async () => JSON.stringify((await listedPaths(s)).sort()) === JSON.stringify([...home.others].sort()));
    await r.screenshot("browse-folder-filter");

    await clickText(s, '[role="tab"]', "Settings");
    await clickText(s, 'nav[aria-label="Settings"] button', "Document folders");
    const row = await byText(s, ".folder", home.other, { contains: true });
    const remove = await s.execute(`return arguments[0].querySelector("button");`, [row]);
    await click(s, remove);
    await byText(s, '[role="dialog"] h2', "Remove this folder?");
    await byText(s, '[role="dialog"] .body', `Tavix will stop showing the documents in ${home.other}, and forget the tags you gave them. Your files are not deleted.`);
    await r.screenshot("settings-remove-confirm");
    await clickText(s, '[role="dialog"] footer button', "Remove");
    await waitPage(s, "the folder to go", `!Array.from(document.querySelectorAll(".folder")).some((f) => f.textContent.includes(arguments[0]))`, 15000, [home.other]);
    expectEqual("library folders", (await invoke(s, "list_folders")).map((f) => f.path), [home.papers]);
    await r.screenshot("settings-removed");

    await clickText(s, '[role="tab"]', "Browse");
    await waitPage(s, "no folder chip", `!Array.from(document.querySelectorAll(".tools .chip")).some((c) => c.textContent.includes("Folder"))`);
    // the copy in the Trash stays listed as missing
    const listed = await until("the rest of the library", 10000, async () => {
      const l = await listedPaths(s);
      return l.length === 3 ? l : null;
    });
    expectEqual("rows", listed.sort(), [keeper, extra, path.join(home.papers, "notes.md")].sort());
    const missing = (await attrs(s, '[role="listbox"] .row.gone', "title"));
    expectEqual("missing rows", missing.map((t) => t.split(": click")[0]), [`${extra} (missing: it is no longer in its folder)`]);
    expectEqual("files still there", home.others.every((f) => fs.existsSync(f)), true);
    await r.screenshot("browse-unfiltered");
  });

  await step("the preview mode survives a restart", async () => {
    await clickText(s, '[role="tab"]', "Settings");
    await clickText(s, 'nav[aria-label="Settings"] button', "Preview");
    await clickText(s, "label.choice", "In a separate window", { contains: true });
    await waitPage(s, "stored", `localStorage.getItem("viewerMode") === '"popout"'`);
    await r.quit();
    s = await r.launch();
    // Settings opens on the page it showed last
    await clickText(s, '[role="tab"]', "Settings");
    await byText(s, ".page h2", "Preview");
    const checked = await s.execute(`return Array.from(document.querySelectorAll('input[name="viewer-mode"]')).filter((i) => i.checked).map((i) => i.value);`);
    expectEqual("chosen mode", checked, ["popout"]);
    await r.screenshot("settings-preview-after-restart");
  });

  await step("a preview page refuses an outside image", async () => {
    await clickText(s, "label.choice", "Over the whole window", { contains: true });
    await clickText(s, '[role="tab"]', "Browse");
    const row = await byText(s, '[role="listbox"] .row .name', "notes.md");
    await doubleClick(s, row);
    const frame = await until("the preview frame", 15000, async () => (await s.findAll(".overlay iframe"))[0] ?? null);
    await sleep(500);
    await s.switchToFrame(frame);
    try {
      await until("the preview page", 10000, async () => (await s.execute("return document.readyState === 'complete' && document.body.textContent;"))?.includes("meeting"));
      const r1 = await s.executeAsync(`
        const done = arguments[arguments.length - 1];
        document.addEventListener("securitypolicyviolation",
          (e) => done(e.violatedDirective + " " + e.blockedURI + " | " + e.originalPolicy), { once: true });
        const img = new Image();
        img.onload = () => done("loaded");
        img.src = "https://example.com/outside.png";
        document.body.appendChild(img);
        setTimeout(() => done("no violation"), 5000);`);
      if (!String(r1).startsWith("img-src https://example.com")) throw new Error(String(r1));
      r.note(`refused under the preview page's policy: ${String(r1).split(" | ")[1]}`);
    } finally {
      await s.switchToParentFrame();
    }
    await r.screenshot("preview");
  });
});
