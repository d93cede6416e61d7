import { describe, expect, it, vi } from "vitest";
import { fakeApi, sug } from "../testing/fakes";
import { FolderPicker, WelcomeModel, addTicked } from "./wizard.svelte";
import type { Suggestion } from "./types";

const ticked = (p: FolderPicker) => p.rows.filter((r) => r.ticked).map((r) => r.path);

describe("adding another folder", () => {
  const start = async (chosen: string | null, survey: (path: string) => Suggestion, watched: string[] = []) => {
    const api = fakeApi({
      suggestFolders: () => [sug("/home/a/Documents", 3), sug("/home/a/Downloads", 2)],
      survey: (path: string) => survey(path),
    });
    const picker = new FolderPicker(api, async () => chosen, watched);
    await picker.load();
    await picker.addAnother();
    return picker;
  };

  it("adds a chosen folder ticked even when it holds no documents", async () => {
    const p = await start("/mnt/share", (path) => sug(path, 0));
    expect(p.rows.map((r) => r.path)).toEqual(["/home/a/Documents", "/home/a/Downloads", "/mnt/share"]);
    expect(ticked(p)).toEqual(["/home/a/Documents", "/mnt/share"]);
    expect(p.message).toBe("");
  });

  it("adds an unreadable folder unticked", async () => {
    const p = await start("/mnt/locked", (path) => sug(path, 0, { unreadable: true }));
    expect(p.rows.at(-1)).toMatchObject({ path: "/mnt/locked", ticked: false });
  });

  it("ticking a chosen outer folder clears the suggestions inside it", async () => {
    const p = await start("/home/a", (path) => sug(path, 10));
    expect(ticked(p)).toEqual(["/home/a"]);
  });

  it.each([
    ["/home/a/Documents", [], "That folder is already in the list."],
    ["/home/a/documents/", [], "That folder is already in the list."],
    ["/srv/lib/2024", ["/srv/lib"], "That folder is inside /srv/lib, which Tavix already watches."],
  ])("refuses %s", async (chosen, watched, message) => {
    const survey = vi.fn((path: string) => sug(path, 1));
    const p = await start(chosen, survey, watched);
    expect(p.message).toBe(message);
    expect(survey).not.toHaveBeenCalled();
    expect(p.rows).toHaveLength(2);
  });

  it("does nothing when the chooser is cancelled", async () => {
    const survey = vi.fn((path: string) => sug(path, 1));
    const p = await start(null, survey);
    expect(survey).not.toHaveBeenCalled();
    expect(p.rows).toHaveLength(2);
  });

  it("shows the survey's failure", async () => {
    const p = await start("/x", () => {
      throw { message: "Tavix could not read /x: gone" };
    });
    expect(p.message).toBe("Tavix could not read /x: gone");
    expect(p.rows).toHaveLength(2);
  });

  it("changing a tick clears the message line", async () => {
    const p = await start("/home/a/Documents", (path) => sug(path, 1));
    p.tick("/home/a/Downloads", true);
    expect(p.message).toBe("");
    expect(ticked(p)).toEqual(["/home/a/Documents", "/home/a/Downloads"]);
  });
});

describe("the welcome", () => {
  function setUp(failOn: string | null = null) {
    const log: string[] = [];
    const api = fakeApi({
      analysisStatus: () => ({ downloadBytes: 90_000_000 }),
      suggestFolders: () => [sug("/h/Documents", 120), sug("/h/Downloads", 40), sug("/h/Desktop", 0), sug("/h/Papers", 3)],
      addFolder: (path: string, fetchCloud: boolean) => {
        log.push(`add ${path} ${fetchCloud}`);
        if (path === failOn) throw { message: `Tavix could not read ${path}: busy` };
        return log.length;
      },
      setAnalysis: (enabled: boolean) => {
        log.push(`analysis ${enabled}`);
        return {};
      },
    });
    const done = vi.fn(async () => undefined);
    const model = new WelcomeModel(api, done, async () => null);
    return { model, done, log };
  }

  it("starts with the suggestions ticked and the download size", async () => {
    const { model } = setUp();
    expect(model.picker.searching).toBe(true);
    await model.open();
    expect(model.picker.searching).toBe(false);
    expect(model.downloadSize).toBe(90_000_000);
    expect(ticked(model.picker)).toEqual(["/h/Documents", "/h/Papers"]);
  });

  it("moves between the four steps", () => {
    const { model } = setUp();
    model.back();
    expect(model.step).toBe(1);
    for (let i = 0; i < 5; i++) model.next();
    expect(model.step).toBe(4);
    model.back();
    expect(model.step).toBe(3);
  });

  it("adds the ticked folders in order, then turns Auto tags on, then finishes", async () => {
    const { model, done, log } = setUp();
    await model.open();
    model.autoTags = true;
    expect(await model.start()).toBe(true);
    expect(log).toEqual(["add /h/Documents false", "add /h/Papers false", "analysis true"]);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("leaves Auto tags alone when not ticked", async () => {
    const { model, log } = setUp();
    await model.open();
    await model.start();
    expect(log).toEqual(["add /h/Documents false", "add /h/Papers false"]);
  });

  it("stops at a failure and a second Start adds only what is missing", async () => {
    const { model, done, log } = setUp("/h/Papers");
    await model.open();
    model.autoTags = true;
    expect(await model.start()).toBe(false);
    expect(log).toEqual(["add /h/Documents false", "add /h/Papers false"]);
    expect(model.picker.message).toBe("Tavix could not read /h/Papers: busy");
    expect(model.picker.busy).toBe(false);
    expect(done).not.toHaveBeenCalled();

    log.length = 0;
    model.picker.tick("/h/Papers", false);
    expect(await model.start()).toBe(true);
    expect(log).toEqual(["analysis true"]);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("shows a failure of the suggestions and ends searching", async () => {
    const api = fakeApi({
      analysisStatus: () => {
        throw "quiet";
      },
      suggestFolders: () => {
        throw { message: "Tavix could not look for folders." };
      },
    });
    const model = new WelcomeModel(api, async () => undefined);
    await model.open();
    expect(model.picker.searching).toBe(false);
    expect(model.picker.message).toBe("Tavix could not look for folders.");
    expect(model.downloadSize).toBe(0);
  });
});

describe("the Add folders dialog", () => {
  it("adds every ticked row and reports a failure in its message line", async () => {
    const added: string[] = [];
    const api = fakeApi({
      suggestFolders: () => [sug("/a", 1), sug("/b", 1)],
      addFolder: (path: string) => {
        if (path === "/b") throw "/b is already inside /x, which Tavix watches.";
        added.push(path);
        return 1;
      },
    });
    const p = new FolderPicker(api);
    await p.load();
    expect(await addTicked(p, api)).toBe(false);
    expect(added).toEqual(["/a"]);
    expect(p.message).toBe("/b is already inside /x, which Tavix watches.");
    expect(p.busy).toBe(false);
  });
});
