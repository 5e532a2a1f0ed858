import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../test/audio";
import type { HardwareProfile } from "../link";
import { ControlSetupDialog, type ControlSetupDialogProps } from "./ControlSetupDialog";
import { ShortcutKeys, emptyControlSetup } from "./controlSetup";
import type { ControlSetup, ShortcutRecord } from "./types";

const profiles: HardwareProfile[] = [
  { id: "beacon.on", label: "Beacon on", mode: "data_stream" },
  { id: "beacon.off", label: "", mode: "data_stream" },
  { id: "motion.forward", label: "Forward", mode: "axis" },
  { id: "arm.angle", label: "Arm", mode: "servo", servo_mode: "hold" },
  { id: "arm.kick", label: "Kick", mode: "servo", servo_mode: "pulse" },
];

function shortcut(key: string, patch: Partial<ShortcutRecord> = {}): ShortcutRecord {
  return {
    id: `id-${key}`,
    key,
    profileId: "",
    offProfileId: "",
    behavior: "trigger",
    label: "",
    ...patch,
  };
}

const saved: ControlSetup = { ...emptyControlSetup, revision: 2 };

function renderDialog(patch: Partial<ControlSetupDialogProps> = {}) {
  const props: ControlSetupDialogProps = {
    robotName: "PELKOR",
    load: { state: "ready" },
    canEdit: true,
    draft: saved,
    saved,
    dirty: false,
    save: { state: "idle" },
    profiles,
    onChange: vi.fn(),
    onSave: vi.fn(),
    onDiscard: vi.fn(),
    onRetry: vi.fn(),
    onClose: vi.fn(),
    newId: () => "new-shortcut",
    ...patch,
  };
  const view = render(<ControlSetupDialog {...props} />);
  return { props, view, dialog: screen.getByRole("dialog", { name: "DEVICE SETUP" }) };
}

const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));
const addKey = () =>
  screen.getByRole<HTMLButtonElement>("button", { name: "Add keyboard command" });

beforeEach(() => {
  observeAudio();
});

describe("ControlSetupDialog", () => {
  it("opens on the widgets tab and chooses the servo widget", () => {
    const { props } = renderDialog({ draft: { ...saved, servoWidget: "native" } });
    expect(screen.getByRole("tab", { name: "WIDGETS" }).getAttribute("aria-selected")).toBe("true");
    const slider = screen.getByRole("radio", { name: /Angle slider/ });
    expect(screen.getByRole("radio", { name: /Two-position rocker/ }).textContent).toContain(
      "SELECTED",
    );
    fireEvent.click(slider);
    expect(props.onChange).toHaveBeenCalledWith({ ...saved, servoWidget: "servo-slider" });
  });

  it.each([
    [31, false],
    [32, true],
  ])("with %i keyboard commands disables the add key: %s", (count, disabled) => {
    const draft = { ...saved, shortcuts: ShortcutKeys.slice(0, count).map((key) => shortcut(key)) };
    renderDialog({ draft });
    tab("KEYBOARD");
    expect(addKey().disabled).toBe(disabled);
  });

  it("adds a trigger command on the first free key", () => {
    const draft = { ...saved, shortcuts: [shortcut("B"), shortcut("C")] };
    const { props } = renderDialog({ draft });
    tab("KEYBOARD");
    fireEvent.click(addKey());
    const next = vi.mocked(props.onChange).mock.calls[0]![0];
    expect(next.shortcuts.at(-1)).toEqual(shortcut("E", { id: "new-shortcut" }));
  });

  it("offers each row its own key and the free ones, and only shortcut profiles", () => {
    const draft = {
      ...saved,
      shortcuts: [shortcut("B"), shortcut("C", { behavior: "toggle", profileId: "beacon.on" })],
    };
    renderDialog({ draft });
    tab("KEYBOARD");
    const [first, second] = screen.getAllByRole<HTMLSelectElement>("combobox", {
      name: "Shortcut key",
    });
    const options = (select: HTMLSelectElement) => [...select.options].map((o) => o.value);
    expect(options(first!)).toContain("B");
    expect(options(first!)).not.toContain("C");
    expect(options(second!).slice(0, 3)).toEqual(["C", "E", "F"]);
    const choice = screen.getByRole<HTMLSelectElement>("combobox", {
      name: "Shortcut off hardware profile",
    });
    expect([...choice.options].map((o) => o.textContent)).toEqual([
      "Select an OFF profile…",
      "Beacon on",
      "beacon.off",
      "Arm",
      "Kick",
    ]);
    expect(screen.getByText("ASSIGN BOTH ON AND OFF PROFILES TO ENABLE THIS KEY")).toBeTruthy();
    expect(screen.getByText(/assigned to an Ostrand profile here/)).toBeTruthy();
    expect(screen.getByText(/Trigger runs an Ostrand profile once/)).toBeTruthy();
  });

  it("warns of profiles the robot no longer has and will not save until they are cleared", () => {
    const draft: ControlSetup = {
      ...saved,
      bindings: { "servo.angle": "arm.gone" },
      shortcuts: [shortcut("B", { profileId: "horn.old" })],
    };
    const { props } = renderDialog({ draft, dirty: true });
    expect(screen.getByRole("alert").textContent).toBe(
      "NOT IN OSTRAND ANY MORE: arm.gone, horn.old · REASSIGN OR CLEAR BEFORE SAVING",
    );
    const save = screen.getByRole<HTMLButtonElement>("button", { name: "SAVE TO TESSIROD" });
    expect(save.disabled).toBe(true);
    tab("PROFILE BINDINGS");
    const angle = screen.getByRole<HTMLSelectElement>("combobox", {
      name: "Servo ANGLE / SLIDER profile",
    });
    expect([...angle.options].map((o) => o.textContent)).toEqual([
      "Unassigned",
      "arm.gone (unavailable)",
      "Arm",
    ]);
    fireEvent.change(angle, { target: { value: "" } });
    expect(vi.mocked(props.onChange).mock.calls[0]![0].bindings).toEqual({});
  });

  it("shows a reader every field disabled, no save and no discard, and no warning", () => {
    renderDialog({
      canEdit: false,
      dirty: true,
      draft: { ...saved, shortcuts: [shortcut("B", { profileId: "horn.old" })] },
    });
    expect(screen.getByText(/READ ONLY · THE TESSIROD OPERATOR MANAGES THIS SETUP/)).toBeTruthy();
    tab("KEYBOARD");
    const fields = screen.getByRole<HTMLFieldSetElement>("group", { name: "" });
    expect(fields.disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "SAVE TO TESSIROD" })).toBeNull();
    expect(screen.queryByRole("button", { name: "DISCARD" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("READ ONLY · REVISION 2");
  });

  it("shows the setup's state until it loads, and retries", () => {
    const { props } = renderDialog({ load: { state: "forbidden", message: "Ask the operator." } });
    expect(screen.getByText("NO ACCESS TO THIS SETUP")).toBeTruthy();
    expect(screen.getByText("Ask the operator.")).toBeTruthy();
    expect(screen.queryByRole("radiogroup")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "RETRY" }));
    expect(props.onRetry).toHaveBeenCalledOnce();
  });

  it("closes on a press on the backdrop but not on the panel", () => {
    const { props, dialog } = renderDialog();
    fireEvent.pointerDown(dialog);
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(dialog.parentElement!);
    expect(props.onClose).toHaveBeenCalledOnce();
    expect(within(dialog).getByText("PELKOR · STORED WITH THE TESSIROD")).toBeTruthy();
  });
});
