/** The service addresses of one deployment, fixed when the page is built. */
export interface Deployment {
  /** Origin of the core web service. */
  readonly core: string;
  /** Origin of the sign-in service. */
  readonly signIn: string;
  /** Origin of the robot hub. */
  readonly hub: string;
  /** Origin of the workshop service. */
  readonly workshop: string;
  /** Origin of the live server. */
  readonly live: string;
  /** Origin of the release server. */
  readonly release: string;
  /** Host name of the image storage. */
  readonly imageStorage: string;
  /** Public key the updater checks releases with. */
  readonly updaterPubkey: string;
}

/** The page's own settings, stored as one record. */
export interface SystemSettings {
  /** Robot hub address, kept exactly as typed. */
  hubUrl: string;
  crtOverlay: boolean;
  musicEnabled: boolean;
  /** Per cent, an integer from 0 to 100. */
  musicVolume: number;
  sfxEnabled: boolean;
  /** Per cent, an integer from 0 to 100. */
  sfxVolume: number;
  /** Empty for the system's default input. */
  desktopMicrophoneId: string;
  desktopMicrophoneLabel: string;
}

/** One exchange with the server, tied to the page's monotonic clock (all in ms). */
export interface ClockSample {
  /** Server time since the epoch at the moment `mono`. */
  server: number;
  /** Monotonic time at which the answer was received. */
  mono: number;
  /** Half the round trip less the server's own processing time. */
  uncertainty: number;
}

/**
 * "tormvale" for maker time, "local" for the computer's own zone. Any other
 * value also means local time, because the kind comes from stored choices.
 */
export type ClockKind = string;

/** Calendar fields of an instant in one clock. */
export interface TormvaleTimeParts {
  year: number;
  /** 0 for January to 11 for December. */
  month: number;
  /** Day of the month, 1 to 31. */
  date: number;
  /** 0 for Sunday to 6 for Saturday. */
  weekday: number;
  hours: number;
  minutes: number;
}

/** A clock face in maker time, each part two digits. */
export interface TormvaleClockText {
  hours: string;
  minutes: string;
  seconds: string;
}

/** One stamped line of the control screen's console. */
export interface EventLogEntry {
  /** "hh:mm:ss" in maker time. */
  time: string;
  message: string;
}
