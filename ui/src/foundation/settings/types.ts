/** One input device of the computer, as the media-device listing reports it. */
export interface AudioInputDevice {
  /** Empty while the page may not yet tell the devices apart. */
  deviceId: string;
  kind: string;
  /** Empty while the page may not yet read device names. */
  label: string;
}

/** One entry of the microphone selection list. */
export interface MicrophoneOption {
  /** The device id to store; empty for the system's default input. */
  value: string;
  text: string;
}

/** The part of the platform's media devices that the settings screen uses. */
export interface MediaDeviceLister {
  enumerateDevices(): Promise<readonly AudioInputDevice[]>;
  addEventListener?: (type: "devicechange", listener: () => void) => void;
  removeEventListener?: (type: "devicechange", listener: () => void) => void;
}
