// The page's four states. The state the view keeps is the status text itself, so states compare as texts.
export const STATUS = {
  DOWNLOADING: "Downloading...",
  INSTALLING: "Installing...",
  READY: "Ready!",
  ERROR: "Something went wrong, please try again later.",
} as const;

export type Status = (typeof STATUS)[keyof typeof STATUS];
