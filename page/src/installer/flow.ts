import type { PageState } from "../App";
import { STATUS } from "../status";
import { Command, download, exit, join, tempDir, verifySignature } from "./commands";

export const SETUP_FILE_NAME = "vexu-browser.exe";
export const EXIT_DELAY_MS = 2000;

export function updateUrl(host: string): string {
  return `https://${host}/browser/latest?os=win`;
}

// The whole installation, run once after the first render: download the setup program into the temporary
// directory, check its signature, start it, say so, and end the program two seconds later. Any failure ends
// in the error state; nothing is retried and the downloaded file stays where it is.
export async function runInstallation(state: PageState, url: string): Promise<void> {
  try {
    const directory = await tempDir();
    const file = await join(directory, SETUP_FILE_NAME);
    await download(url, file, (message) => {
      state.setProgress(message.progressTotal / (message.total / 100));
    });
    state.setStatus(STATUS.INSTALLING);
    await verifySignature(file);
    // The empty title keeps a quoted path (a user name with a space) from being taken for the window title.
    const result = await new Command("cmd", ["/c", "start", "", file]).execute();
    if (result.code !== 0) {
      throw new Error(`the setup program did not start (exit code ${result.code}): ${result.stderr}`);
    }
    state.setStatus(STATUS.READY);
    setTimeout(() => {
      exit(0).catch(() => {});
    }, EXIT_DELAY_MS);
  } catch (error) {
    console.error(error);
    state.setStatus(STATUS.ERROR);
  }
}
