import { act, screen, within } from "@testing-library/react";
import type { AudioInputDevice } from "../src/foundation/settings/types";

/** The platform's media devices as a test drives them. */
export class FakeMediaDevices extends EventTarget {
  listing: () => Promise<AudioInputDevice[]>;
  calls = 0;

  constructor(devices: AudioInputDevice[] = []) {
    super();
    this.listing = () => Promise.resolve(devices);
  }

  enumerateDevices(): Promise<AudioInputDevice[]> {
    this.calls += 1;
    return this.listing();
  }

  /** Lists `devices` from now on and tells the page that the devices changed. */
  async plug(devices: AudioInputDevice[]): Promise<void> {
    this.listing = () => Promise.resolve(devices);
    await act(async () => {
      this.dispatchEvent(new Event("devicechange"));
      await Promise.resolve();
    });
  }
}

export function installMediaDevices(media: FakeMediaDevices | undefined): void {
  Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: media });
}

export const input = (deviceId: string, label = ""): AudioInputDevice => ({
  deviceId,
  kind: "audioinput",
  label,
});

export const micSelect = () =>
  screen.getByRole<HTMLSelectElement>("combobox", { name: "INPUT DEVICE" });
export const micOptions = () =>
  within(micSelect())
    .getAllByRole<HTMLOptionElement>("option")
    .map((o) => [o.value, o.textContent]);
export const switchNamed = (name: string) => screen.getByRole<HTMLInputElement>("switch", { name });
export const slider = (name: string) => screen.getByRole<HTMLInputElement>("slider", { name });
export const hubInput = () =>
  screen.getByRole<HTMLInputElement>("textbox", { name: "CONTROL HUB URL" });
