import { useLayoutEffect, useState } from "preact/hooks";
import { Screen } from "./Screen";
import { STATUS, type Status } from "./status";

// What the installer's sequence may change on the screen.
export interface PageState {
  setStatus(status: Status): void;
  setProgress(progress: number): void;
}

export type Flow = (state: PageState) => void;

// Keeps the two state values and, right after the first render, starts the installer's sequence once. A layout
// effect runs as the render is committed, so the first command is on its way while the first frame is drawn; a
// passive effect would wait for that frame first. The sequence changes the screen only once a command has
// answered, so the first frame is the downloading screen either way.
export function App({ flow }: { flow?: Flow }) {
  const [status, setStatus] = useState<Status>(STATUS.DOWNLOADING);
  const [progress, setProgress] = useState(0);
  useLayoutEffect(() => {
    flow?.({ setStatus, setProgress });
  }, []);
  return <Screen status={status} progress={progress} />;
}
