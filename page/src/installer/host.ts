// The page's side of the host's command bridge: the few operations the installer needs, over the bridge
// object that the host installs in every document before the page's own scripts run.

export interface HostInternals {
  invoke(command: string, args?: unknown, options?: unknown): Promise<unknown>;
  transformCallback(callback: (record: never) => void, once?: boolean): number;
}

declare global {
  interface Window {
    __HOST_INTERNALS__: HostInternals;
  }
}

export function internals(): HostInternals {
  return window.__HOST_INTERNALS__;
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return internals().invoke(command, args) as Promise<T>;
}
