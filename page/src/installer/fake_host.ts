import { vi } from "vitest";
import type { HostInternals } from "./host";

// A stand-in for the host's bridge object: records every command and answers from a table of handlers.
export function installFakeHost(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  let nextId = 1;
  const internals: HostInternals = {
    invoke: vi.fn(async (command: string, args?: unknown) => {
      const record = (args ?? {}) as Record<string, unknown>;
      calls.push({ command, args: record });
      const answer = answers[command];
      if (!answer) throw `Command ${command} not found`;
      return answer(record);
    }),
    transformCallback: (callback, once) => {
      const id = nextId++;
      const name = `_${id}`;
      (window as unknown as Record<string, unknown>)[name] = (record: never) => {
        if (once) delete (window as unknown as Record<string, unknown>)[name];
        callback(record);
      };
      return id;
    },
  };
  window.__HOST_INTERNALS__ = internals;
  return { calls };
}

// Delivers a record to a channel the way the host does: through the window function named by its id.
export function deliver(channelId: number, record: unknown) {
  const target = (window as unknown as Record<string, ((r: unknown) => void) | undefined>)[`_${channelId}`];
  target?.(record);
}

export function isRegistered(channelId: number): boolean {
  return `_${channelId}` in window;
}
