import { deployment } from "./deployment";
import { readStoredJson, writeStoredJson } from "./storage";
import { storageKeys } from "./storageKeys";
import type { SystemSettings } from "./types";

/** The settings of a first run, and of every field that cannot be read back. */
export function defaultSystemSettings(): SystemSettings {
  return {
    hubUrl: deployment.hub,
    crtOverlay: true,
    musicEnabled: true,
    musicVolume: 50,
    sfxEnabled: true,
    sfxVolume: 100,
    desktopMicrophoneId: "",
    desktopMicrophoneLabel: "",
  };
}

function text(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

function percent(value: unknown, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  // Math.round takes halves upwards (49.5 gives 50, -0.5 gives 0).
  return Math.min(100, Math.max(0, Math.round(value)));
}

/**
 * Builds settings from whatever was stored, field by field: a field of the
 * wrong type falls back to its default without taking the others with it, and
 * unknown fields are dropped. Texts are taken as they are, the empty text
 * included.
 */
export function repairSystemSettings(stored: unknown): SystemSettings {
  const defaults = defaultSystemSettings();
  if (typeof stored !== "object" || stored === null) return defaults;
  const fields = stored as Partial<Record<keyof SystemSettings, unknown>>;
  return {
    hubUrl: text(fields.hubUrl, defaults.hubUrl),
    crtOverlay: flag(fields.crtOverlay, defaults.crtOverlay),
    musicEnabled: flag(fields.musicEnabled, defaults.musicEnabled),
    musicVolume: percent(fields.musicVolume, defaults.musicVolume),
    sfxEnabled: flag(fields.sfxEnabled, defaults.sfxEnabled),
    sfxVolume: percent(fields.sfxVolume, defaults.sfxVolume),
    desktopMicrophoneId: text(fields.desktopMicrophoneId, defaults.desktopMicrophoneId),
    desktopMicrophoneLabel: text(fields.desktopMicrophoneLabel, defaults.desktopMicrophoneLabel),
  };
}

/**
 * The stored settings, repaired. Missing, unreadable or unparsable storage
 * gives the defaults; nothing here throws.
 */
export function loadSystemSettings(): SystemSettings {
  return repairSystemSettings(readStoredJson("local", storageKeys.systemSettings));
}

/** Stores the whole record; false when storage refused it. */
export function saveSystemSettings(settings: SystemSettings): boolean {
  return writeStoredJson("local", storageKeys.systemSettings, settings);
}
