import { afterEach, describe, expect, it } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import Settings from "./Settings.svelte";
import { MainApp } from "../lib/app.svelte";
import type { Api } from "../lib/api";
import { NoticeStore } from "../lib/notices.svelte";
import type { LicenceGroup } from "../lib/settings";
import { fakeApi, sug } from "../testing/fakes";
import type { FolderInfo } from "../lib/types";

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  localStorage.clear();
});

const settle = async () => {
  for (let i = 0; i < 5; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
};

const folder = (id: number, path: string, o: Partial<FolderInfo> = {}): FolderInfo => ({
  id, path, fetchCloud: false, files: 1, unavailable: false, ...o,
});

interface Opts {
  api?: Partial<Record<keyof Api, (...a: never[]) => unknown>>;
  licences?: () => Promise<LicenceGroup[]>;
}

function start(o: Opts = {}) {
  const sent: unknown[][] = [];
  let folders = [folder(1, "/h/Docs", { files: 1234 }), folder(2, "/h/Cloud", { unavailable: true, fetchCloud: true })];
  const api = fakeApi({
    isDebugBuild: () => false,
    buildInfo: () => ({ commit: "abc1234", modified: true }),
    survey: (path: string) => (path === "/h/Cloud" ? sug(path, 3, { onlineOnly: 3, onlineOnlyBytes: 1536 }) : sug(path, 1)),
    removeFolder: (id: number) => {
      sent.push(["remove_folder", id]);
      folders = folders.filter((f) => f.id !== id);
    },
    setFetchCloud: (id: number, fetch: boolean) => void sent.push(["set_fetch_cloud", id, fetch]),
    listFolders: () => folders,
    listTags: () => [],
    autoCategories: () => [],
    analysisStatus: () => ({ enabled: false, phase: "off" }),
    undoState: () => ({ undo: null, redo: null }),
    listFiles: () => [],
    typeCounts: () => [],
    dateTree: () => [],
    folderTree: () => [],
    tagCounts: () => [],
    autoCounts: () => [],
    ...o.api,
  });
  const app = new MainApp({ api, notices: new NoticeStore(), userAgent: "X11; Linux" });
  app.folders = folders;
  const target = document.createElement("div");
  document.body.append(target);
  const c = mount(Settings, {
    target,
    props: { app, version: async () => "0.1.1", loadLicences: o.licences ?? (async () => []) },
  });
  cleanup = () => {
    unmount(c);
    target.remove();
  };
  return { app, target, sent };
}

const button = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === text)!;

describe("Settings", () => {
  it("lists the folders with their badge, counts and download box", async () => {
    const { target, sent, app } = start();
    await settle();
    expect(target.querySelector("nav button.chosen")?.textContent).toBe("Document folders");
    const rows = [...target.querySelectorAll(".folder")];
    expect(rows.map((r) => r.querySelector(".count")?.textContent)).toEqual(["1,234 documents", "1 document"]);
    expect(rows.map((r) => r.querySelector(".badge")?.textContent ?? null)).toEqual([null, "Not connected"]);
    expect(rows[0].querySelector(".fetch")).toBeNull();
    const box = rows[1].querySelector<HTMLLabelElement>(".fetch")!;
    expect(box.textContent).toBe(" Download online-only files (3 online-only files, 1.5 KB)");
    box.querySelector("input")!.click();
    await settle();
    expect(sent).toEqual([["set_fetch_cloud", 2, false]]);
    expect(app.reloads).toBe(1);
  });

  it("removes a folder after the confirmation and clears the browse folder filter", async () => {
    const { app, target, sent } = start();
    await settle();
    app.model.query = { ...app.model.query, folder: 1, subdir: "/h/Docs/Tax" };
    button("Remove").click();
    flushSync();
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector("h2")?.textContent).toBe("Remove this folder?");
    expect(dialog.querySelector(".message")?.textContent).toBe(
      "Tavix will stop showing the documents in /h/Docs, and forget the tags you gave them. Your files are not deleted.",
    );
    [...dialog.querySelectorAll("button")].find((b) => b.textContent?.trim() === "Remove")!.click();
    await settle();
    expect(sent).toEqual([["remove_folder", 1]]);
    expect([app.model.query.folder, app.model.query.subdir]).toEqual([null, null]);
    expect([...target.querySelectorAll(".folder .path")].map((p) => p.textContent)).toEqual(["/h/Cloud"]);
  });

  it("shows a failed removal in its error line", async () => {
    const { target } = start({ api: { removeFolder: () => Promise.reject({ message: "That folder is not in the library." }) } });
    await settle();
    button("Remove").click();
    flushSync();
    [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent?.trim() === "Remove")!
      .dispatchEvent(new MouseEvent("click", { bubbles: true }));
    await settle();
    expect(target.querySelector(".error")?.textContent).toBe("That folder is not in the library.");
  });

  it.each([
    ["developer", "About", null],
    ["preview", "Preview", "Preview"],
  ])("a stored page %s shows %s and marks %s", async (stored, heading, marked) => {
    localStorage.setItem("settings.page", JSON.stringify(stored));
    const { app, target } = start();
    app.settingsPage = stored;
    await settle();
    expect(target.querySelector("nav button.chosen")?.textContent ?? null).toBe(marked);
    expect(target.querySelector(".page")?.textContent).toContain(heading === "About" ? "Tavix 0.1.1" : "A preview opens:");
  });

  it("stores the preview mode and the chosen page", async () => {
    const { app, target } = start();
    await settle();
    button("Preview").click();
    flushSync();
    expect(localStorage.getItem("settings.page")).toBe('"preview"');
    const popout = target.querySelector<HTMLInputElement>('input[value="popout"]')!;
    popout.click();
    flushSync();
    expect(app.viewerMode).toBe("popout");
    expect(localStorage.getItem("viewerMode")).toBe('"popout"');

    button("Browse").click();
    flushSync();
    target.querySelectorAll<HTMLInputElement>('input[name="date-kind"]')[1].click();
    await settle();
    expect(localStorage.getItem("browse.dateKind")).toBe('"Created"');
    expect(app.view.query.dateKind).toBe("Created");
    expect(target.querySelectorAll<HTMLInputElement>('input[name="date-kind"]')[1].checked).toBe(true);
  });

  it("runs Auto tags again and takes the answered status", async () => {
    const { app, target } = start({
      api: { rerunAnalysis: () => ({ enabled: true, phase: "downloading", done: 512, total: 1024, pending: 0 }) },
    });
    app.analysis = { ...app.analysis, enabled: true, phase: "failed", message: null };
    app.setSettingsPage("analysis");
    await settle();
    expect(target.querySelector(".state")?.textContent).toBe("Auto tags stopped.");
    button("Try again").click();
    await settle();
    expect(target.querySelector(".state")?.textContent).toBe("Downloading the language model: 512 B of 1.0 KB");
    expect(target.querySelector<HTMLProgressElement>('progress[aria-label="Progress of Auto tags"]')?.value).toBe(0.5);
    expect(button("Run again").disabled).toBe(true);
  });

  it("leaves the Auto tags switch as the status says when the change fails", async () => {
    const { app, target } = start({ api: { setAnalysis: () => Promise.reject({ message: "No room for the model." }) } });
    app.setSettingsPage("analysis");
    await settle();
    const box = target.querySelector<HTMLInputElement>('.analysis input[type="checkbox"]')!;
    box.click();
    await settle();
    expect(box.checked).toBe(false);
    expect(app.deps.notices.list).toMatchObject([{ key: "error", text: "No room for the model." }]);
  });

  it("shows About with the build and a filterable licence list", async () => {
    const { app, target } = start({
      licences: async () => [
        { license: "MIT", text: "Permission is hereby granted", packages: [{ name: "svelte", version: "5.61.0", url: "https://svelte.dev" }] },
        { license: "Apache-2.0", text: "Apache text", packages: [{ name: "model", version: "", url: "u", note: "Downloaded once." }] },
      ],
    });
    app.setSettingsPage("about");
    await settle();
    expect(target.querySelector(".build")?.textContent).toBe("Build abc1234 (with changes not yet committed)");
    button("Open-source software in Tavix…").click();
    await settle();
    expect(target.querySelector(".hint")?.textContent).toMatch(/Thank you to everyone who made it\. 2 entries\.$/);
    const rows = () => [...target.querySelectorAll<HTMLButtonElement>(".entry .row")];
    expect(rows().map((r) => r.textContent?.replace(/\s+/g, " ").trim())).toEqual(["model Apache-2.0", "svelte 5.61.0 MIT"]);
    rows()[0].click();
    flushSync();
    expect(target.querySelector(".detail")?.textContent).toContain("Downloaded once.");
    rows()[1].click();
    flushSync();
    expect(target.querySelectorAll(".detail")).toHaveLength(1);
    expect(target.querySelector(".detail pre")?.textContent).toBe("Permission is hereby granted");
    const find = target.querySelector<HTMLInputElement>('input[aria-label="Find by name or licence"]')!;
    find.value = "gpl";
    find.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    expect(target.textContent).toContain("Nothing matches.");
    button("← About").click();
    flushSync();
    expect(target.textContent).toContain("Tavix 0.1.1");
  });

  it("says when the licence list cannot be loaded", async () => {
    const { app, target } = start({ licences: () => Promise.reject(new Error("gone")) });
    app.setSettingsPage("about");
    await settle();
    button("Open-source software in Tavix…").click();
    await settle();
    expect(target.textContent).toContain("The list could not be loaded.");
    expect(target.textContent).not.toContain("entries.");
  });
});
