import { act, cleanup, render } from "@testing-library/preact";
import { render as renderInto } from "preact";
import { afterEach, describe, expect, test } from "vitest";
import { App, type PageState } from "./App";
import { Screen } from "./Screen";
import { STATUS, type Status } from "./status";

const FILL = "bg-[#5abdff] h-full transition-[width] duration-50 ease-in-out";
const STRIPES = "bg-[url(assets/progress.svg)] h-full w-full bg-repeat-x bg-size-[30px_10px]";

afterEach(cleanup);

function parts(container: Element) {
  const main = container.querySelector("main")!;
  const [left, right] = Array.from(main.children) as HTMLElement[];
  const [logo, headline, subtitle, track, statusLine] = Array.from(left.children) as HTMLElement[];
  return { main, left, right, logo, headline, subtitle, track, statusLine };
}

describe("the screen in each state", () => {
  const cases: {
    status: Status;
    progress: number;
    bar: string | null;
    width: string | null;
    colour: string;
    role: string;
  }[] = [
    { status: STATUS.DOWNLOADING, progress: 37.5, bar: FILL, width: "37.5%", colour: "text-white", role: "status" },
    { status: STATUS.INSTALLING, progress: 100, bar: STRIPES, width: null, colour: "text-white", role: "status" },
    { status: STATUS.READY, progress: 100, bar: FILL, width: "100%", colour: "text-white", role: "status" },
    { status: STATUS.ERROR, progress: 12, bar: null, width: null, colour: "text-[#ff0000]", role: "alert" },
  ];

  test.each(cases)("$status", ({ status, progress, bar, width, colour, role }) => {
    const { container } = render(<Screen status={status} progress={progress} />);
    const { track, statusLine } = parts(container);

    expect(track.className).toBe("h-[9px] rounded-full bg-white w-full mb-4 overflow-hidden");
    expect(track.children).toHaveLength(bar === null ? 0 : 1);
    if (bar !== null) {
      const child = track.children[0] as HTMLElement;
      expect(child.tagName).toBe("DIV");
      expect(child.className).toBe(bar);
      expect(child.getAttribute("style")).toBe(width === null ? null : `width: ${width};`);
    }

    expect(statusLine.tagName).toBe("P");
    expect(statusLine.className).toBe(`text-sm ${colour}`);
    expect(statusLine.textContent).toBe(status);
    // A live region: each new state is read out once; the failure as an alert, which interrupts.
    expect(statusLine.getAttribute("role")).toBe(role);
  });
});

describe("the track as a progress bar to assistive technology", () => {
  // `value` is aria-valuenow; null leaves it out, which makes the bar one of unknown extent.
  const cases: { name: string; status: Status; progress: number; value: string | null }[] = [
    { name: "the start of the download", status: STATUS.DOWNLOADING, progress: 0, value: "0" },
    { name: "a fraction rounds down", status: STATUS.DOWNLOADING, progress: 37.4, value: "37" },
    { name: "a fraction rounds up", status: STATUS.DOWNLOADING, progress: 37.5, value: "38" },
    { name: "just short of the end", status: STATUS.DOWNLOADING, progress: 99.6, value: "100" },
    { name: "more received than announced", status: STATUS.DOWNLOADING, progress: 150, value: "100" },
    { name: "an unknown length, nothing received", status: STATUS.DOWNLOADING, progress: NaN, value: null },
    { name: "an unknown length, some received", status: STATUS.DOWNLOADING, progress: Infinity, value: null },
    { name: "the check and the start of the setup program", status: STATUS.INSTALLING, progress: 100, value: null },
    { name: "finished", status: STATUS.READY, progress: 100, value: "100" },
    { name: "finished after an unknown length", status: STATUS.READY, progress: Infinity, value: null },
    { name: "failed", status: STATUS.ERROR, progress: 42, value: null },
  ];

  test.each(cases)("$name", ({ status, progress, value }) => {
    const { container } = render(<Screen status={status} progress={progress} />);
    const { track } = parts(container);

    expect(track.getAttribute("role")).toBe("progressbar");
    expect(track.getAttribute("aria-label")).toBe("Download progress");
    expect(track.getAttribute("aria-valuemin")).toBe("0");
    expect(track.getAttribute("aria-valuemax")).toBe("100");
    expect(track.getAttribute("aria-valuenow")).toBe(value);
  });

  test("tells of whole-percent changes only, however often the progress moves", () => {
    let state: PageState | undefined;
    const { container } = render(<App flow={(given) => (state = given)} />);
    const { track } = parts(container);
    // Each change of the value, as a screen reader would be told of it.
    const observer = new MutationObserver(() => {});
    observer.observe(track, { attributes: true, attributeFilter: ["aria-valuenow"] });
    const told: (string | null)[] = [];

    // Forty small steps from 0 % to 2 %, each drawn on its own, as a fast download's messages are.
    for (let step = 1; step <= 40; ++step) {
      act(() => state!.setProgress(step * 0.05));
      for (const change of observer.takeRecords()) told.push((change.target as Element).getAttribute("aria-valuenow"));
    }
    observer.disconnect();

    expect(told).toEqual(["1", "2"]);
  });
});

test("the fixed parts of the screen", () => {
  const { container } = render(<Screen status={STATUS.DOWNLOADING} progress={0} />);
  const { main, left, right, logo, headline, subtitle } = parts(container);

  expect(container.children).toHaveLength(1);
  expect(main.className).toBe("flex h-full justify-between min-w-[600px]");
  expect(main.children).toHaveLength(2);
  expect(left.className).toBe("m-12 w-6/10 max-w-[300px]");
  expect(left.children).toHaveLength(5);

  expect(logo.outerHTML).toBe('<img src="/vexu.svg" width="51" height="51" alt="VEXU" class="mb-8">');
  expect(headline.tagName).toBe("H1");
  expect(headline.className).toBe("text-[32px] font-bold leading-10 mb-4");
  expect(headline.innerHTML).toBe('First browser built for <span class="text-[#5abdff]">Web3 &amp; Crypto</span>');
  expect(subtitle.outerHTML).toBe('<p class="text-[18px] font-light mb-6">Fast, Secure, AI-powered</p>');

  expect(right.className).toBe("flex flex-col items-end justify-center w-4/10");
  // The browser picture tells a listener nothing, so it is kept out of the accessibility tree; the logo
  // keeps its name.
  expect(right.innerHTML).toBe(
    '<img src="/visual.png" alt="Vexu Visual" aria-hidden="true" class="min-w-[262px] h-[293px] pointer-events-none">',
  );
});

describe("the page state", () => {
  test("starts downloading at 0 % and runs the sequence once, after the first render", () => {
    const starts: string[] = [];
    const flow = () => {
      starts.push(document.querySelector("main p.text-sm")?.textContent ?? "not rendered");
    };
    const { container, rerender } = render(<App flow={flow} />);
    rerender(<App flow={flow} />);

    expect(starts).toEqual([STATUS.DOWNLOADING]);
    const { track, statusLine } = parts(container);
    expect((track.children[0] as HTMLElement).style.width).toBe("0%");
    expect(statusLine.textContent).toBe(STATUS.DOWNLOADING);
  });

  // Outside act(), as in the web view: nothing flushes effects, so a sequence that waited for a frame to be
  // drawn would not have started when the render returns.
  test("starts the sequence as the first render is committed, before any frame", () => {
    const root = document.body.appendChild(document.createElement("div"));
    const starts: string[] = [];
    renderInto(<App flow={() => starts.push(parts(root).statusLine.textContent ?? "")} />, root);

    expect(starts).toEqual([STATUS.DOWNLOADING]);
    renderInto(null, root);
    root.remove();
  });

  test("redraws with the values the sequence sets", () => {
    let state: PageState | undefined;
    const { container } = render(<App flow={(given) => (state = given)} />);
    const { track } = parts(container);
    const statusLine = () => parts(container).statusLine;

    act(() => state!.setProgress(42.25));
    expect((track.children[0] as HTMLElement).style.width).toBe("42.25%");

    act(() => state!.setStatus(STATUS.INSTALLING));
    expect((track.children[0] as HTMLElement).className).toBe(STRIPES);

    // A later progress value shows once the fill comes back.
    act(() => {
      state!.setProgress(100);
      state!.setStatus(STATUS.READY);
    });
    expect((track.children[0] as HTMLElement).style.width).toBe("100%");
    expect(statusLine().textContent).toBe(STATUS.READY);

    act(() => state!.setStatus(STATUS.ERROR));
    expect(track.children).toHaveLength(0);
    expect(statusLine().className).toBe("text-sm text-[#ff0000]");
  });

  // The web view reports a live region's news to assistive technology only as an element that comes, so a
  // status line that stayed put would go unheard, and one made anew on every progress message would repeat
  // "Downloading..." all through the download.
  test("gives each new state a status line of its own, and keeps it while only the progress moves", () => {
    let state: PageState | undefined;
    const { container } = render(<App flow={(given) => (state = given)} />);
    const first = parts(container).statusLine;

    act(() => state!.setProgress(10));
    act(() => state!.setProgress(55.5));
    expect(parts(container).statusLine).toBe(first);

    const seen = [first];
    for (const status of [STATUS.INSTALLING, STATUS.READY, STATUS.ERROR]) {
      act(() => state!.setStatus(status));
      const line = parts(container).statusLine;
      expect(line.textContent).toBe(status);
      expect(seen).not.toContain(line);
      expect(seen.some((earlier) => earlier.isConnected)).toBe(false);
      seen.push(line);
    }
  });

  test("writes the progress into the width unchanged, so a value that is not finite is rejected", () => {
    let state: PageState | undefined;
    const { container } = render(<App flow={(given) => (state = given)} />);
    const { track } = parts(container);
    const width = () => (track.children[0] as HTMLElement).style.width;

    act(() => state!.setProgress(150));
    expect(width()).toBe("150%");
    act(() => state!.setProgress(100 / 3));
    expect(width()).toBe(`${100 / 3}%`);

    // The existing fill keeps the width it had.
    act(() => state!.setProgress(Infinity));
    expect(width()).toBe(`${100 / 3}%`);
    act(() => state!.setProgress(NaN));
    expect(width()).toBe(`${100 / 3}%`);

    // A fill made anew with such a value has no width of its own.
    act(() => state!.setStatus(STATUS.INSTALLING));
    act(() => state!.setStatus(STATUS.READY));
    expect(width()).toBe("");
  });
});
