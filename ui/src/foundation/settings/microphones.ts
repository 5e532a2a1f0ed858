import type { AudioInputDevice, MicrophoneOption } from "./types";

/** The entry of the system's default input; its empty id is what the settings store for it. */
export const systemDefaultOption: MicrophoneOption = { value: "", text: "System default" };

/** The label stored for a chosen device that has no name of its own. */
export const unnamedMicrophoneLabel = "Selected microphone";

/** Keeps the input devices of a media-device listing. */
export function audioInputs(devices: readonly AudioInputDevice[]): AudioInputDevice[] {
  return devices
    .filter((device) => device.kind === "audioinput")
    .map(({ deviceId, kind, label }) => ({ deviceId, kind, label }));
}

/**
 * The entries of the microphone list: the system default first; then the
 * stored choice when its device is not listed (unplugged, or not listed at
 * all), so that the choice stays visible and selected instead of silently
 * falling back; then every listed device that can be told apart by its id.
 * Devices without a name are numbered among those.
 */
export function microphoneOptions(
  devices: readonly AudioInputDevice[],
  storedId: string,
  storedLabel: string,
): MicrophoneOption[] {
  const options = [systemDefaultOption];
  if (storedId !== "" && !devices.some((device) => device.deviceId === storedId)) {
    options.push({
      value: storedId,
      text: `${storedLabel === "" ? unnamedMicrophoneLabel : storedLabel} (disconnected)`,
    });
  }
  devices
    .filter((device) => device.deviceId !== "")
    .forEach((device, index) => {
      options.push({
        value: device.deviceId,
        text: device.label === "" ? `Microphone ${index + 1}` : device.label,
      });
    });
  return options;
}

/** The id and label stored when the entry with id `id` is chosen. */
export function microphoneChoice(
  id: string,
  devices: readonly AudioInputDevice[],
): { id: string; label: string } {
  if (id === "") return { id, label: "" };
  const label = devices.find((device) => device.deviceId === id)?.label ?? "";
  return { id, label: label === "" ? unnamedMicrophoneLabel : label };
}
