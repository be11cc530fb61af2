import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STATUS, type Status } from "../status";
import type { Channel } from "./channel";
import { deliver, installFakeHost } from "./fake_host";
import { runInstallation, updateUrl } from "./flow";

const URL = updateUrl("update.vexu.test");
const DIR = "/home/user name/tmp";
const FILE = "/home/user name/tmp/vexu-browser.exe";

type Answers = Parameters<typeof installFakeHost>[0];

function happyAnswers(overrides: Answers = {}): Answers {
  return {
    "plugin:path|resolve_directory": () => DIR,
    "plugin:path|join": (args) => (args.paths as string[]).join("/"),
    "plugin:upload|download": (args) => {
      const id = Number(String((args.onProgress as Channel<unknown>).__HOST_TO_IPC_KEY__()).split(":")[1]);
      deliver(id, { message: { progress: 50, progressTotal: 50, total: 200, transferSpeed: 0 }, index: 0 });
      deliver(id, { message: { progress: 150, progressTotal: 200, total: 200, transferSpeed: 0 }, index: 1 });
      deliver(id, { end: true, index: 2 });
      return null;
    },
    "plugin:signature|verify": () => null,
    "plugin:shell|execute": () => ({ code: 0, signal: null, stdout: "", stderr: "" }),
    "plugin:process|exit": () => null,
    ...overrides,
  };
}

function recordingState() {
  const statuses: Status[] = [];
  const progress: number[] = [];
  return {
    statuses,
    progress,
    state: { setStatus: (s: Status) => statuses.push(s), setProgress: (p: number) => progress.push(p) },
  };
}

describe("the installation flow", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("sends the commands in order with their arguments and exits 2000 ms after Ready!", async () => {
    const { calls } = installFakeHost(happyAnswers());
    const view = recordingState();
    await runInstallation(view.state, URL);

    expect(calls.map((c) => c.command)).toEqual([
      "plugin:path|resolve_directory",
      "plugin:path|join",
      "plugin:upload|download",
      "plugin:signature|verify",
      "plugin:shell|execute",
    ]);
    expect(calls[0].args).toEqual({ directory: 12 });
    expect(calls[1].args).toEqual({ paths: [DIR, "vexu-browser.exe"] });
    const download = calls[2].args;
    expect(Object.keys(download).sort()).toEqual(["filePath", "headers", "id", "onProgress", "url"]);
    expect(download).toMatchObject({ url: "https://update.vexu.test/browser/latest?os=win", filePath: FILE, headers: {} });
    expect(Number.isInteger(download.id) && (download.id as number) >= 0 && (download.id as number) <= 0xffffffff).toBe(true);
    expect(calls[3].args).toEqual({ path: FILE });
    expect(calls[4].args).toEqual({ program: "cmd", args: ["/c", "start", "", FILE], options: {} });
    expect(Object.isFrozen(calls[4].args.args)).toBe(true);

    expect(view.progress).toEqual([25, 100]);
    expect(view.statuses).toEqual([STATUS.INSTALLING, STATUS.READY]);

    vi.advanceTimersByTime(1999);
    expect(calls).toHaveLength(5);
    vi.advanceTimersByTime(1);
    expect(calls).toHaveLength(6);
    expect(calls[5]).toEqual({ command: "plugin:process|exit", args: { code: 0 } });
  });

  it.each([
    ["the directory", { "plugin:path|resolve_directory": () => Promise.reject("unknown path") }, 1, []],
    ["the download", { "plugin:upload|download": () => Promise.reject("request failed with status code 404: Not Found") }, 3, []],
    ["the signature check", { "plugin:signature|verify": () => Promise.reject("the file is not signed") }, 4, [STATUS.INSTALLING]],
    ["the execute command", { "plugin:shell|execute": () => Promise.reject("program not found") }, 5, [STATUS.INSTALLING]],
    [
      "a setup program that did not start",
      { "plugin:shell|execute": () => ({ code: 1, signal: null, stdout: "", stderr: "wine is needed" }) },
      5,
      [STATUS.INSTALLING],
    ],
  ] as [string, Answers, number, Status[]][])(
    "ends in the error state when %s fails, without trying anything further",
    async (_name, overrides, commandsSent, before) => {
      const { calls } = installFakeHost(happyAnswers(overrides));
      const view = recordingState();
      await runInstallation(view.state, URL);
      expect(calls).toHaveLength(commandsSent);
      expect(view.statuses).toEqual([...before, STATUS.ERROR]);
      expect(console.error).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(5000);
      expect(calls.map((c) => c.command)).not.toContain("plugin:process|exit");
    },
  );

  it("takes the progress value as received over declared, unclamped", async () => {
    const { calls } = installFakeHost(
      happyAnswers({
        "plugin:upload|download": (args) => {
          const id = Number(String((args.onProgress as Channel<unknown>).__HOST_TO_IPC_KEY__()).split(":")[1]);
          deliver(id, { message: { progress: 10, progressTotal: 300, total: 200, transferSpeed: 0 }, index: 0 });
          deliver(id, { message: { progress: 10, progressTotal: 10, total: 0, transferSpeed: 0 }, index: 1 });
          return null;
        },
      }),
    );
    const view = recordingState();
    await runInstallation(view.state, URL);
    expect(calls).toHaveLength(5);
    expect(view.progress).toEqual([150, Infinity]);
  });
});
