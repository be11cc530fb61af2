import { beforeEach, describe, expect, it } from "vitest";
import { Channel } from "./channel";
import { deliver, installFakeHost, isRegistered } from "./fake_host";

describe("Channel", () => {
  beforeEach(() => {
    installFakeHost({});
  });

  it("hands messages over in index order and unregisters at the end index", () => {
    const channel = new Channel<string>();
    const seen: string[] = [];
    channel.onmessage = (message) => seen.push(message);
    deliver(channel.id, { message: "one", index: 1 });
    expect(seen).toEqual([]);
    deliver(channel.id, { message: "zero", index: 0 });
    deliver(channel.id, { message: "two", index: 2 });
    expect(seen).toEqual(["zero", "one", "two"]);
    expect(isRegistered(channel.id)).toBe(true);
    deliver(channel.id, { end: true, index: 3 });
    expect(isRegistered(channel.id)).toBe(false);
  });

  it("keeps listening after an early end record until the last message has arrived", () => {
    const channel = new Channel<string>();
    const seen: string[] = [];
    channel.onmessage = (message) => seen.push(message);
    deliver(channel.id, { message: "zero", index: 0 });
    deliver(channel.id, { end: true, index: 2 });
    expect(isRegistered(channel.id)).toBe(true);
    deliver(channel.id, { message: "one", index: 1 });
    expect(seen).toEqual(["zero", "one"]);
    expect(isRegistered(channel.id)).toBe(false);
  });

  it("drops messages that arrive before a handler is set without losing its place", () => {
    const channel = new Channel<string>();
    deliver(channel.id, { message: "dropped", index: 0 });
    const seen: string[] = [];
    channel.onmessage = (message) => seen.push(message);
    deliver(channel.id, { message: "kept", index: 1 });
    expect(seen).toEqual(["kept"]);
  });

  it("serialises as its channel reference", () => {
    const channel = new Channel<string>();
    expect(JSON.stringify({ onProgress: channel })).toBe(`{"onProgress":"__CHANNEL__:${channel.id}"}`);
  });
});
