// What the scripts the program hands its web view (the .js files beside the C++ that embeds them) find around
// them: the placeholders the C++ fills in before a script runs, the names one script's text takes from the one
// it is inserted into, and what the host puts on the window. The page's own code sees none of this.

// The bridge's page end, as the start script builds it and the other scripts use it.
interface HostInternals {
  metadata: { currentWindow: { label: string }; currentWebview: { label: string } };
  plugins: Record<string, unknown>;
  convertFileSrc(path: string, protocol?: string): string;
  transformCallback(callback?: (result: unknown) => unknown, once?: boolean): number;
  postMessage(message: HostMessage): void;
  ipc(message: HostMessage): void;
  invoke(cmd: string, args?: unknown, options?: HostInvokeOptions): Promise<unknown>;
  fetchChannelDataCommand: string;
}

interface HostInvokeOptions {
  headers?: Record<string, unknown>;
}

interface HostMessage {
  cmd: string;
  callback: number;
  error: number;
  payload: unknown;
  options?: HostInvokeOptions;
}

interface Window {
  __HOST_INTERNALS__: HostInternals;
  // Set by the message-port scripts, frozen: hands a text to the host.
  ipc: { postMessage(message: string): void };
  isHostApp: boolean;
  // WebKitGTK's message handlers, seen only in the message world.
  webkit: { messageHandlers: { ipc: { postMessage(message: string): void } } };
  // WebView2's own channel to the host.
  chrome?: { webview?: { postMessage(message: string): void } };
}

// The start script's values, each replaced by a JSON.parse('…') expression, and the message function, inserted
// as its text.
declare const __TEMPLATE_os_name__: string;
declare const __TEMPLATE_fetch_channel_data_command__: string;
declare const __TEMPLATE_invoke_key__: string;
declare const __RAW_process_ipc_message_fn__: typeof processIpcMessage;

// The start script's built-ins that the message function, inserted into it, uses.
declare const stringify: typeof JSON.stringify;
declare const ownKeys: typeof Object.keys;
declare const bytesToArray: typeof Array.from;

// The path group's script: the two separators, each written as a JSON string.
declare const __TEMPLATE_sep__: string;
declare const __TEMPLATE_delimiter__: string;

// The blocking script's switches, which its first line defines once filled in.
declare const EMIT: boolean;
declare const ORIGIN: string | null;

// The scripts build their option objects without a prototype, so that no property a page plants on
// Object.prototype reaches the call that reads them.
interface PropertyDescriptor {
  __proto__?: null;
}
interface CustomEventInit<T> {
  __proto__?: null;
}
interface RequestInit {
  __proto__?: null;
}
