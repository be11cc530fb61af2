import { STATUS, type Status } from "./status";

export interface ScreenProps {
  status: Status;
  // The download percentage. It is written into the fill's width unchanged: a value past 100 is clipped by the
  // track, and one that is not finite gives a width the style engine rejects.
  progress: number;
}

// The value a screen reader is given for the track: the whole percentage within 0 to 100, or none (a busy bar
// of unknown extent) when there is no fill or the download's length is unknown, which makes the progress
// infinite or not a number. Whole percentages keep the value from changing faster than a reader can speak it.
function progressValue({ status, progress }: ScreenProps): number | undefined {
  if (status !== STATUS.DOWNLOADING && status !== STATUS.READY) return undefined;
  if (!Number.isFinite(progress)) return undefined;
  return Math.min(100, Math.max(0, Math.round(progress)));
}

function ProgressTrack({ status, progress }: ScreenProps) {
  let content = null;
  if (status === STATUS.DOWNLOADING || status === STATUS.READY) {
    content = (
      <div
        class="bg-[#5abdff] h-full transition-[width] duration-50 ease-in-out"
        style={{ width: `${progress}%` }}
      />
    );
  } else if (status === STATUS.INSTALLING) {
    content = <div class="bg-[url(assets/progress.svg)] h-full w-full bg-repeat-x bg-size-[30px_10px]" />;
  }
  return (
    <div
      class="h-[9px] rounded-full bg-white w-full mb-4 overflow-hidden"
      role="progressbar"
      aria-label="Download progress"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={progressValue({ status, progress })}
    >
      {content}
    </div>
  );
}

// The installer's one screen, drawn from the two state values.
export function Screen({ status, progress }: ScreenProps) {
  return (
    <main class="flex h-full justify-between min-w-[600px]">
      <div class="m-12 w-6/10 max-w-[300px]">
        <img src="/vexu.svg" width="51" height="51" alt="VEXU" class="mb-8" />
        <h1 class="text-[32px] font-bold leading-10 mb-4">
          First browser built for <span class="text-[#5abdff]">Web3 &amp; Crypto</span>
        </h1>
        <p class="text-[18px] font-light mb-6">Fast, Secure, AI-powered</p>
        <ProgressTrack status={status} progress={progress} />
        {/* A polite live region, so that each new state is read out once; the failure interrupts as an alert.
            The web view tells assistive technology nothing when the text of an element changes in place, only
            when an element comes or goes, so each state gets a status line of its own (the key). */}
        <p
          key={status}
          class={`text-sm ${status === STATUS.ERROR ? "text-[#ff0000]" : "text-white"}`}
          role={status === STATUS.ERROR ? "alert" : "status"}
        >
          {status}
        </p>
      </div>
      <div class="flex flex-col items-end justify-center w-4/10">
        {/* Only a picture of the browser: a listener learns nothing from it, so it stays out of their way. */}
        <img
          src="/visual.png"
          alt="Vexu Visual"
          aria-hidden="true"
          class="min-w-[262px] h-[293px] pointer-events-none"
        />
      </div>
    </main>
  );
}
