import { Channel } from "./channel";
import { invoke } from "./host";

// The host's number for the temporary folder among its well-known folders, the one folder the page asks for.
export const BaseDirectory = {
  Temp: 12,
} as const;

export interface ProgressMessage {
  progress: number;
  progressTotal: number;
  total: number;
  transferSpeed: number;
}

export interface ExecuteResult {
  code: number | null;
  signal: number | null;
  stdout: string;
  stderr: string;
}

export function tempDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: BaseDirectory.Temp });
}

export function join(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}

function randomId(): number {
  const ids = new Uint32Array(1);
  crypto.getRandomValues(ids);
  return ids[0];
}

export async function download(
  url: string,
  filePath: string,
  onProgress?: (message: ProgressMessage) => void,
): Promise<void> {
  const channel = new Channel<ProgressMessage>();
  if (onProgress) channel.onmessage = onProgress;
  await invoke("plugin:upload|download", {
    id: randomId(),
    url,
    filePath,
    headers: {},
    onProgress: channel,
  });
}

// Fails unless the file carries a valid code signature of the expected publisher.
export function verifySignature(path: string): Promise<void> {
  return invoke<void>("plugin:signature|verify", { path });
}

export class Command {
  readonly program: string;
  readonly args: string[];
  readonly options: Record<string, unknown>;

  constructor(program: string, args: string | string[] = [], options?: Record<string, unknown>) {
    this.program = program;
    this.args = typeof args === "string" ? [args] : args;
    this.options = options ?? {};
  }

  execute(): Promise<ExecuteResult> {
    Object.freeze(this.args);
    return invoke<ExecuteResult>("plugin:shell|execute", {
      program: this.program,
      args: this.args,
      options: this.options,
    });
  }
}

export function exit(code = 0): Promise<void> {
  return invoke<void>("plugin:process|exit", { code });
}
