/**
 * The diagnostics module's rows. They are fixed texts that describe the
 * interfaces the page runs on; nothing here is measured.
 */
export const diagnosticsRows: readonly { label: string; value: string }[] = [
  { label: "DESKTOP SHELL CORE", value: "V2.0.0" },
  { label: "WEBGL ENGINE", value: "ACTIVE" },
  { label: "AUDIO BUS", value: "READY" },
  { label: "KEYBOARD DRIVER", value: "LISTENING" },
];
