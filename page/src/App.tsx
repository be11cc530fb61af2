import { useEffect, useState } from "preact/hooks";
import { Screen } from "./Screen";
import { STATUS, type Status } from "./status";

// What the installer's sequence may change on the screen.
export interface PageState {
  setStatus(status: Status): void;
  setProgress(progress: number): void;
}

export type Flow = (state: PageState) => void;

// Keeps the two state values and, right after the first render, starts the installer's sequence once.
export function App({ flow }: { flow?: Flow }) {
  const [status, setStatus] = useState<Status>(STATUS.DOWNLOADING);
  const [progress, setProgress] = useState(0);
  useEffect(() => {
    flow?.({ setStatus, setProgress });
  }, []);
  return <Screen status={status} progress={progress} />;
}
