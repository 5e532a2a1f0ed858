import "./setupDialog.css";
import { Plus, Trash2, X } from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { GlassButton, GlassPlate } from "../foundation/glass";
import { soundService } from "../foundation/sound";
import type { HardwareProfile } from "../link";
import {
  ControlCatalogue,
  ShortcutKeys,
  maxLabelLength,
  missingProfiles,
  servoAngleEligible,
  shortcutEligible,
} from "./controlSetup";
import {
  canAddShortcut,
  setupStatusText,
  setupStatusTone,
  withNewShortcut,
} from "./setupDialogState";
import type {
  ControlSetup,
  ServoWidget,
  SetupLoad,
  SetupSave,
  ShortcutBehavior,
  ShortcutRecord,
} from "./types";

export interface ControlSetupDialogProps {
  robotName: string;
  load: SetupLoad;
  canEdit: boolean;
  draft: ControlSetup;
  saved: ControlSetup;
  dirty: boolean;
  save: SetupSave;
  /** The profiles the setup is checked against and chosen from. */
  profiles: readonly HardwareProfile[];
  onChange: (setup: ControlSetup) => void;
  onSave: () => void;
  onDiscard: () => void;
  onRetry: () => void;
  onClose: () => void;
  /** Makes the id of a new keyboard command. */
  newId?: () => string;
}

type Tab = "widgets" | "keyboard" | "profiles";

const tabs: readonly { id: Tab; label: string }[] = [
  { id: "widgets", label: "WIDGETS" },
  { id: "keyboard", label: "KEYBOARD" },
  { id: "profiles", label: "PROFILE BINDINGS" },
];

const plateShape = () => ({ radius: 10, facet: 20, facetRadius: 2 });
const smallShape = () => ({ radius: 5, facet: 9, facetRadius: 1.2 });

const hover = {
  onMouseEnter: () => soundService.playHover(),
  onMouseLeave: () => soundService.playUnhover(),
};

const servoChoices: readonly {
  value: ServoWidget;
  title: string;
  description: string;
  function: string;
}[] = [
  {
    value: "native",
    title: "Two-position rocker",
    description: "Physical switch for two saved servo positions.",
    function:
      "Each side of the rocker moves the servo to its saved position: POSITION 01 or POSITION 02.",
  },
  {
    value: "servo-slider",
    title: "Angle slider",
    description: "Continuous angle control from 0° to 180°.",
    function: "Moving the slider sends the chosen angle to the servo, which holds it.",
  },
];

const behaviors: readonly { value: ShortcutBehavior; label: string }[] = [
  { value: "trigger", label: "Trigger" },
  { value: "toggle", label: "Toggle" },
  { value: "hold", label: "Hold" },
];

const catalogueGroups = [...new Set(ControlCatalogue.map((entry) => entry.group))];

/** The DEVICE SETUP dialog: reads and edits the robot's control setup. */
export function ControlSetupDialog(props: ControlSetupDialogProps) {
  const headingId = useId();
  const [tab, setTab] = useState<Tab>("widgets");
  const ready = props.load.state === "ready";
  const editable = ready && props.canEdit;
  const missing = editable ? missingProfiles(props.draft, props.profiles) : [];
  const saving = props.save.state === "saving";
  const statusInput = {
    load: props.load,
    canEdit: props.canEdit,
    dirty: props.dirty,
    save: props.save,
    savedRevision: props.saved.revision,
  };
  const click = (action: () => void) => () => {
    soundService.playClick();
    action();
  };

  return (
    <div
      className="dialog-backdrop rc-quorvane-settings-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) props.onClose();
      }}
    >
      <GlassPlate
        className="rc-quorvane-settings"
        shape={plateShape}
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
      >
        <div className="dialog-head rc-quorvane-settings-head">
          <h2 id={headingId}>DEVICE SETUP</h2>
          <p>{props.robotName} · STORED WITH THE TESSIROD</p>
          <button
            type="button"
            className="dialog-close rc-quorvane-settings-x"
            aria-label="Close device setup"
            onClick={click(props.onClose)}
            {...hover}
          >
            <X size={16} aria-hidden />
          </button>
        </div>
        <div
          className="rc-quorvane-settings-tabs"
          role="tablist"
          aria-label="Device setup sections"
        >
          {tabs.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              aria-selected={tab === entry.id}
              aria-current={tab === entry.id ? "page" : undefined}
              className={tab === entry.id ? "is-current" : undefined}
              onClick={() => {
                if (entry.id === tab) return;
                soundService.playClick();
                setTab(entry.id);
              }}
              {...hover}
            >
              {entry.label}
            </button>
          ))}
        </div>
        <div className="rc-quorvane-settings-body">
          {ready ? (
            <>
              {!props.canEdit && (
                <p className="rc-quorvane-settings-readonly">
                  {" "}
                  READ ONLY · THE TESSIROD OPERATOR MANAGES THIS SETUP
                </p>
              )}
              <fieldset
                key={tab}
                className="rc-quorvane-settings-fields"
                disabled={!props.canEdit || saving}
              >
                {tab === "widgets" && <WidgetsTab {...props} />}
                {tab === "keyboard" && <KeyboardTab {...props} />}
                {tab === "profiles" && <BindingsTab {...props} />}
              </fieldset>
            </>
          ) : (
            <SetupStatePanel load={props.load} onRetry={click(props.onRetry)} />
          )}
        </div>
        {missing.length > 0 && (
          <p className="rc-quorvane-settings-missing" role="alert">
            {`NOT IN OSTRAND ANY MORE: ${missing.join(", ")} · REASSIGN OR CLEAR BEFORE SAVING`}
          </p>
        )}
        <div className="rc-quorvane-settings-foot">
          <p
            className={`rc-quorvane-settings-status is-${setupStatusTone(statusInput)}`}
            role="status"
            aria-live="polite"
          >
            {setupStatusText(statusInput)}
          </p>
          {editable && props.dirty && (
            <>
              <GlassButton
                shape={smallShape}
                disabled={saving}
                onClick={click(props.onDiscard)}
                {...hover}
              >
                DISCARD
              </GlassButton>
              <GlassButton
                shape={smallShape}
                disabled={saving || missing.length > 0}
                title={saving ? "SAVING…" : undefined}
                onClick={click(props.onSave)}
                {...hover}
              >
                SAVE TO TESSIROD
              </GlassButton>
            </>
          )}
          <GlassButton
            shape={smallShape}
            className="rc-quorvane-settings-close"
            onClick={click(props.onClose)}
            {...hover}
          >
            CLOSE
          </GlassButton>
        </div>
      </GlassPlate>
    </div>
  );
}

function SetupStatePanel({ load, onRetry }: { load: SetupLoad; onRetry: () => void }) {
  if (load.state === "loading") {
    return (
      <div className="rc-quorvane-settings-state">
        <h3>LOADING THE TESSIROD SETUP</h3>
        <p>Reading the layout, profile bindings and keys from Ostrand…</p>
      </div>
    );
  }
  return (
    <div className="rc-quorvane-settings-state">
      <h3>{load.state === "forbidden" ? "NO ACCESS TO THIS SETUP" : "SETUP NOT LOADED"}</h3>
      {"message" in load && <p>{load.message}</p>}
      <p>Until the setup loads, no quorvane control or key is bound to hardware.</p>
      <GlassButton shape={smallShape} onClick={onRetry} {...hover}>
        RETRY
      </GlassButton>
    </div>
  );
}

interface ProfileChoiceProps {
  label: string;
  placeholder: string;
  value: string;
  profiles: readonly HardwareProfile[];
  onChange: (profileId: string) => void;
}

/** A profile selection: empty first, the current value when it is no longer offered, then the offered profiles. */
export function ProfileChoice(props: ProfileChoiceProps) {
  const offered = props.profiles.some((profile) => profile.id === props.value);
  return (
    <select
      aria-label={props.label}
      value={props.value}
      onChange={(event) => props.onChange(event.currentTarget.value)}
    >
      <option value="">{props.placeholder}</option>
      {props.value !== "" && !offered && (
        <option value={props.value}>{`${props.value} (unavailable)`}</option>
      )}
      {props.profiles.map((profile) => (
        <option key={profile.id} value={profile.id}>
          {typeof profile.label === "string" && profile.label !== "" ? profile.label : profile.id}
        </option>
      ))}
    </select>
  );
}

function Intro({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="rc-quorvane-settings-intro">
      <h3>{title}</h3>
      <p>{children}</p>
    </div>
  );
}

function ServoPreview({ widget }: { widget: ServoWidget }) {
  return (
    <span className={`rc-servo-preview is-${widget}`} aria-hidden="true">
      <span className="rc-servo-preview-caption">SERVO</span>
      {widget === "native" ? (
        <span className="rc-servo-preview-rocker">
          <span>01</span>
          <span>02</span>
        </span>
      ) : (
        <span className="rc-servo-preview-slider">
          <span>090°</span>
          <span>0 / 180</span>
        </span>
      )}
    </span>
  );
}

function WidgetsTab({ draft, onChange }: ControlSetupDialogProps) {
  const slots: readonly { name: string; lines: string; tag: ReactNode }[] = [
    { name: "01 DRIVE", lines: "Direction pad, Power + brake", tag: "FIXED" },
    { name: "02 LIGHTING", lines: "Headlights, LED strips", tag: "NEXT" },
    { name: "03 SERVO", lines: "", tag: <ServoPreview widget={draft.servoWidget} /> },
    { name: "04 MEDIA", lines: "Camera, Audio + standby", tag: "FIXED" },
  ];
  return (
    <>
      <Intro title="PHYSICAL SLOTS">
        Each widget occupies one defined place on the panel. Drive and media stay fixed. Choose the
        servo control now; lighting options come next.
      </Intro>
      <div className="rc-quorvane-layout-map" role="group" aria-label="Quorvane layout">
        {slots.map((slot) => (
          <div key={slot.name} className="rc-quorvane-layout-slot">
            <strong>{slot.name}</strong>
            {slot.lines !== "" && <span>{slot.lines}</span>}
            <span className="rc-quorvane-layout-tag">{slot.tag}</span>
          </div>
        ))}
      </div>
      <h4 className="rc-quorvane-settings-subhead">
        03 SERVO · CHOOSE A CONTROL <small>APPLIES WHEN SAVED</small>
      </h4>
      <div className="rc-servo-choices" role="radiogroup" aria-label="Servo widget">
        {servoChoices.map((choice) => {
          const selected = draft.servoWidget === choice.value;
          return (
            <button
              key={choice.value}
              type="button"
              role="radio"
              aria-checked={selected}
              className={`rc-servo-choice${selected ? " is-selected" : ""}`}
              onClick={() => {
                soundService.playClick();
                onChange({ ...draft, servoWidget: choice.value });
              }}
              {...hover}
            >
              <ServoPreview widget={choice.value} />
              <span className="rc-servo-choice-state">{selected ? "SELECTED" : "SELECT"}</span>
              <strong>{choice.title}</strong>
              <span>{choice.description}</span>
              <small>{choice.function}</small>
            </button>
          );
        })}
      </div>
    </>
  );
}

function KeyboardTab({ draft, profiles, onChange, newId }: ControlSetupDialogProps) {
  const eligible = profiles.filter(shortcutEligible);
  const shortcuts = draft.shortcuts;
  const replace = (index: number, patch: Partial<ShortcutRecord>) =>
    onChange({
      ...draft,
      shortcuts: shortcuts.map((shortcut, i) =>
        i === index ? { ...shortcut, ...patch } : shortcut,
      ),
    });
  return (
    <>
      <Intro title="FIXED AND ASSIGNED KEYS">
        Only driving, the brake and leaving the quorvane have fixed keys. Every other letter and
        digit does nothing until it is assigned to an Ostrand profile here; the map is saved with
        this Tessirod for every Quorvane.
      </Intro>
      <dl className="rc-fixed-keys" aria-label="Fixed keys">
        <dt>W A S D</dt>
        <dd>DRIVE</dd>
        <dt>↑ ↓ ← →</dt>
        <dd>DRIVE</dd>
        <dt>SPACE</dt>
        <dd>BRAKE</dd>
        <dt>ESC</dt>
        <dd>LEAVE</dd>
      </dl>
      <h4 className="rc-quorvane-settings-subhead">PROFILE COMMANDS</h4>
      <p className="rc-quorvane-settings-note">
        Trigger runs an Ostrand profile once, Hold releases it with the key, and Toggle calls
        separate ON and OFF profiles. The label appears on the video HUD on hover.
      </p>
      {shortcuts.length === 0 ? (
        <p className="rc-quorvane-settings-empty">NO PROFILE COMMANDS ASSIGNED</p>
      ) : (
        <ul className="rc-shortcut-rows">
          {shortcuts.map((shortcut, index) => {
            const used = new Set(shortcuts.map((other) => other.key));
            const keys = ShortcutKeys.filter((key) => key === shortcut.key || !used.has(key));
            const toggle = shortcut.behavior === "toggle";
            return (
              <li key={shortcut.id} className="rc-shortcut-row">
                <label>
                  KEY
                  <select
                    aria-label="Shortcut key"
                    value={shortcut.key}
                    onChange={(event) => replace(index, { key: event.currentTarget.value })}
                  >
                    {keys.map((key) => (
                      <option key={key} value={key}>
                        {key}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  BEHAVIOR
                  <select
                    aria-label="Shortcut behavior"
                    value={shortcut.behavior}
                    onChange={(event) =>
                      replace(index, { behavior: event.currentTarget.value as ShortcutBehavior })
                    }
                  >
                    {behaviors.map((behavior) => (
                      <option key={behavior.value} value={behavior.value}>
                        {behavior.label}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  {toggle ? "ON PROFILE" : "PROFILE"}
                  <ProfileChoice
                    label="Shortcut hardware profile"
                    placeholder="Select a profile…"
                    value={shortcut.profileId}
                    profiles={eligible}
                    onChange={(profileId) => replace(index, { profileId })}
                  />
                </label>
                <label>
                  LABEL
                  <input
                    type="text"
                    aria-label="Shortcut display label"
                    maxLength={maxLabelLength}
                    placeholder="BLINKING LIGHT"
                    value={shortcut.label}
                    onChange={(event) => replace(index, { label: event.currentTarget.value })}
                  />
                </label>
                {toggle && (
                  <label>
                    OFF PROFILE
                    <ProfileChoice
                      label="Shortcut off hardware profile"
                      placeholder="Select an OFF profile…"
                      value={shortcut.offProfileId}
                      profiles={eligible}
                      onChange={(offProfileId) => replace(index, { offProfileId })}
                    />
                  </label>
                )}
                {toggle && (shortcut.profileId === "" || shortcut.offProfileId === "") && (
                  <p className="rc-shortcut-note">
                    ASSIGN BOTH ON AND OFF PROFILES TO ENABLE THIS KEY
                  </p>
                )}
                <button
                  type="button"
                  className="rc-shortcut-remove"
                  aria-label={`Remove ${shortcut.key} shortcut`}
                  onClick={() =>
                    onChange({ ...draft, shortcuts: shortcuts.filter((_, i) => i !== index) })
                  }
                  {...hover}
                >
                  <Trash2 size={14} aria-hidden />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <button
        type="button"
        className="rc-shortcut-add"
        disabled={!canAddShortcut(shortcuts)}
        onClick={() => {
          soundService.playClick();
          onChange(withNewShortcut(draft, newId ?? (() => crypto.randomUUID())));
        }}
        {...hover}
      >
        <Plus size={14} aria-hidden /> Add keyboard command
      </button>
    </>
  );
}

function BindingsTab({ draft, profiles, onChange }: ControlSetupDialogProps) {
  const angleProfiles = profiles.filter(servoAngleEligible);
  const bind = (controlId: string, profileId: string) => {
    const bindings = { ...draft.bindings };
    if (profileId === "") delete bindings[controlId];
    else bindings[controlId] = profileId;
    onChange({ ...draft, bindings });
  };
  return (
    <>
      <Intro title="CONTROL PROFILE BINDINGS">
        Map built-in controls to this Tessirod&apos;s Ostrand hardware profiles. An unbound control
        does nothing. Each light runs one profile per lever position; without an OFF profile,
        switching it off disables the profile it runs. The angle slider needs a servo profile that
        holds its angle.
      </Intro>
      {catalogueGroups.map((group) => (
        <section key={group} className="rc-binding-group">
          <h4>{group.toUpperCase()}</h4>
          {ControlCatalogue.filter((entry) => entry.group === group).map((entry) => (
            <label key={entry.id} className="rc-binding-row">
              <span>{entry.label}</span>
              <ProfileChoice
                label={`${group} ${entry.label} profile`}
                placeholder="Unassigned"
                value={draft.bindings[entry.id] ?? ""}
                profiles={entry.id === "servo.angle" ? angleProfiles : profiles}
                onChange={(profileId) => bind(entry.id, profileId)}
              />
            </label>
          ))}
        </section>
      ))}
    </>
  );
}
