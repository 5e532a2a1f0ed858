// The nearby devices of the stand-in hub's robots: what the robot's radio
// finds when the page asks it to scan, their cloud menus with actions,
// switches, entries and a paid item, and chat requests between devices.
// The hub answers the page's proximity events as a well-behaved hub would;
// the test controls (`controls.calvorn`) push menu updates, incoming
// requests and errors on cue, and can silence a device so that the page's
// request times out.

/** How long the robot's radio listens before it reports what it found. */
const SCAN_MS = 900;
/** How long a hailed device takes to accept a chat request. */
const RESOLVE_MS = 1500;
/** A payment intent stays open this long. */
const INTENT_MS = 5 * 60_000;

function gateMenu(state) {
  return [
    {
      id: "gate.open",
      label: "OPEN GATE",
      rowLabel: "EXECUTION",
      interaction: { kind: "action" },
    },
    {
      id: "gate.flood",
      label: "FLOODLIGHT",
      rowLabel: "TOGGLE",
      interaction: { kind: "toggle", currentValue: state.flood },
    },
    {
      id: "gate.code",
      label: "ACCESS CODE",
      rowLabel: null,
      interaction: {
        kind: "input",
        input: {
          mode: "number",
          minValue: 1000,
          maxValue: 9999,
          step: 1,
          maxLength: 4,
          prompt: ["ENTER ACCESS CODE", "4 DIGITS"],
        },
      },
    },
    {
      id: "gate.callsign",
      label: "CALLSIGN",
      rowLabel: null,
      interaction: {
        kind: "input",
        input: {
          mode: "text",
          minLength: 3,
          maxLength: 12,
          allowedPattern: "^[A-Z0-9-]+$",
          prompt: ["VISITOR CALLSIGN", "A-Z 0-9 -"],
        },
      },
    },
    {
      id: "gate.status",
      label: "STATUS",
      rowLabel: "INFO",
      interaction: { kind: "info" },
      details: `GATE // ${state.opened ? "OPEN" : "CLOSED"}\nFLOODLIGHT // ${state.flood ? "ON" : "OFF"}\nVISITOR // ${state.callsign}`,
    },
    {
      id: "gate.service",
      label: "SERVICE",
      rowLabel: null,
      children: [
        {
          id: "gate.service.reboot",
          label: "REBOOT CONTROLLER",
          rowLabel: "EXECUTION",
          interaction: { kind: "action" },
        },
        {
          id: "gate.service.firmware",
          label: "FIRMWARE",
          rowLabel: "INFO",
          details: "CALVORN GATE 2.4.1",
        },
      ],
    },
  ];
}

function vendingMenu(state) {
  return [
    {
      id: "vend.coffee",
      label: state.paid ? "COFFEE // PAID" : "COFFEE",
      rowLabel: "PAYMENT",
      interaction: { kind: "payment" },
    },
    {
      id: "vend.stock",
      label: "STOCK",
      rowLabel: "INFO",
      details: "COFFEE // 14\nTEA // 9",
    },
  ];
}

function beaconMenu() {
  return [
    {
      id: "crew.hail",
      label: "HAIL CREW",
      rowLabel: "REQUEST",
      interaction: { kind: "request", requestKind: "chat" },
    },
    {
      id: "crew.ping",
      label: "PING",
      rowLabel: "EXECUTION",
      interaction: { kind: "action" },
    },
  ];
}

/**
 * The devices around every robot: id, name (absent for one), signal, and
 * the menu builder of its state. The relay answers nothing at all.
 */
function createDevices() {
  return [
    {
      id: "CLV-71A3",
      name: "NORTH GATE",
      rssi: -52,
      state: { flood: false, opened: false, callsign: "NONE" },
      menu: gateMenu,
    },
    {
      id: "CLV-2F90",
      name: "VENDING UNIT",
      rssi: -63,
      state: { paid: false },
      menu: vendingMenu,
    },
    {
      id: "CLV-C4D1",
      name: "CREW BEACON",
      rssi: -74,
      state: {},
      menu: beaconMenu,
    },
    {
      id: "CLV-0B77",
      name: "RELAY NODE",
      rssi: -86,
      state: {},
      menu: () => [],
      silent: true,
    },
    { id: "CLV-9E12", rssi: -91, state: {}, menu: () => [] },
  ];
}

function findItem(items, itemId) {
  for (const item of items) {
    if (item.id === itemId) return item;
    const inner = item.children ? findItem(item.children, itemId) : null;
    if (inner) return inner;
  }
  return null;
}

/** A value the device accepts for an entry, as the device checks it. */
function acceptsInput(input, value) {
  if (input.mode === "number") {
    return (
      typeof value === "number" &&
      Number.isInteger(value) &&
      value >= input.minValue &&
      value <= input.maxValue
    );
  }
  return (
    typeof value === "string" &&
    value.length >= input.minLength &&
    value.length <= input.maxLength &&
    new RegExp(input.allowedPattern).test(value)
  );
}

/** What running an item does to its device; returns the result's lines, or null on failure. */
function execute(device, item, value) {
  const { state } = device;
  switch (item.id) {
    case "gate.open":
      state.opened = true;
      return ["GATE // OPENING"];
    case "gate.flood":
      if (typeof value !== "boolean") return null;
      state.flood = value;
      return [`FLOODLIGHT // ${value ? "ON" : "OFF"}`];
    case "gate.code":
      if (!acceptsInput(item.interaction.input, value)) return null;
      return value === 4711 ? ["ACCESS // GRANTED"] : ["ACCESS // DENIED"];
    case "gate.callsign":
      if (!acceptsInput(item.interaction.input, value)) return null;
      state.callsign = value;
      return [];
    case "gate.status":
      return [];
    case "gate.service.reboot":
      return ["CONTROLLER // REBOOTING"];
    case "crew.ping":
      return ["PONG // 12 MS"];
    default:
      return null;
  }
}

/**
 * The proximity side of the hub. `world` gives `later(fn, ms)` and
 * `bound()` (the sessions bound to a robot); `mayControl(session)` tells
 * whether the session's grant allows control now.
 */
export function createCalvorn({ world, mayControl }) {
  let devices = createDevices();
  const intents = new Map();
  const requests = new Map();
  let counter = 0;
  const nextId = (prefix) => `${prefix}-${(counter += 1).toString().padStart(4, "0")}`;
  const policy = {
    silent: new Set(),
    failNext: null,
    holdPayments: false,
    qrPayload: null,
  };

  const emit = (session, event, payload) => session.socket.emit(event, payload);
  const menuOf = (device) => ({
    protocolVersion: 1,
    menuVersion: `${device.id}-${counter}`,
    device: { id: device.id, name: device.name ?? device.id },
    items: device.menu(device.state),
  });
  const deviceOf = (id) => devices.find((device) => device.id === id);
  const silent = (id) => policy.silent.has("*") || policy.silent.has(id) || deviceOf(id)?.silent;

  /**
   * The checks every proximity request passes: a bound session whose grant
   * allows control, a known device that answers, and no error on cue.
   * Returns the device, or null when the request was answered already or
   * gets no answer.
   */
  function admit(session, targetId) {
    if (!session.robotId || !mayControl(session)) {
      emit(session, "calvorn:error", {
        target_id: targetId,
        code: "NO_CONTROL_LEASE",
      });
      return null;
    }
    if (typeof targetId !== "string" || silent(targetId)) return null;
    if (policy.failNext !== null) {
      const code = policy.failNext;
      policy.failNext = null;
      emit(session, "calvorn:error", { target_id: targetId, code });
      return null;
    }
    const device = deviceOf(targetId);
    if (!device)
      emit(session, "calvorn:error", {
        target_id: targetId,
        code: "DEVICE_NOT_FOUND",
      });
    return device ?? null;
  }

  function scan(session, payload) {
    if (payload?.type !== "system" || payload?.action !== "ble_scan") return;
    if (!session.robotId || !mayControl(session)) {
      emit(session, "ble_action_result", {
        success: false,
        message: "NO CONTROL LEASE",
      });
      return;
    }
    emit(session, "ble_action_result", {
      success: true,
      message: "SCAN STARTED",
    });
    world.later(() => {
      if (!session.robotId) return;
      emit(
        session,
        "ble_roster",
        // The signals wander a little from scan to scan, as radio does.
        devices.map(({ id, name, rssi }) => {
          const entry = { id, rssi: rssi + Math.round(Math.random() * 4 - 2) };
          return name === undefined ? entry : { ...entry, name };
        }),
      );
    }, SCAN_MS);
  }

  function menuGet(session, payload) {
    const device = admit(session, payload?.target_id);
    if (device)
      emit(session, "calvorn:menu", {
        target_id: device.id,
        menu: menuOf(device),
      });
  }

  function exec(session, payload) {
    const device = admit(session, payload?.target_id);
    if (!device) return;
    const itemId = payload?.item_id;
    const item = findItem(device.menu(device.state), itemId);
    const lines = item ? execute(device, item, payload?.value) : null;
    emit(session, "calvorn:result", {
      target_id: device.id,
      item_id: itemId,
      success: lines !== null,
      lines: lines ?? ["[ERR] VALUE REJECTED"],
    });
  }

  function paymentInit(session, payload) {
    const device = admit(session, payload?.target_id);
    if (!device) return;
    const item = findItem(device.menu(device.state), payload?.item_id);
    if (item?.rowLabel !== "PAYMENT") {
      emit(session, "calvorn:error", {
        target_id: device.id,
        code: "NOT_FOR_SALE",
      });
      return;
    }
    const id = nextId("pi");
    intents.set(id, { deviceId: device.id, state: "open" });
    emit(session, "calvorn:payment.ready", {
      target_id: device.id,
      item_id: item.id,
      payment_intent: {
        id,
        amountCents: 250,
        qrPayload: policy.qrPayload ?? `calvorn-pay:${device.id}/${id}?amount=250&currency=EUR`,
        expiresAt: new Date(Date.now() + INTENT_MS).toISOString(),
      },
    });
  }

  function paymentClaim(session, payload) {
    const device = admit(session, payload?.target_id);
    if (!device) return;
    const id = payload?.payment_intent_id;
    const intent = intents.get(id);
    if (!intent || intent.deviceId !== device.id) {
      emit(session, "calvorn:error", {
        target_id: device.id,
        code: "UNKNOWN_PAYMENT",
      });
      return;
    }
    if (!policy.holdPayments) intent.state = "claimed";
    const claimed = intent.state === "claimed";
    emit(session, "calvorn:payment.claimed", {
      payment_intent_id: id,
      success: claimed,
      state: intent.state,
    });
    if (claimed) {
      device.state.paid = true;
      emit(session, "calvorn:menu.updated", {
        target_id: device.id,
        menu: menuOf(device),
      });
    }
  }

  function hail(session, payload) {
    const device = admit(session, payload?.target_device_id);
    if (!device) return;
    const requestId = nextId("rq");
    emit(session, "calvorn:request.sent", {
      target_device_id: device.id,
      request_id: requestId,
    });
    world.later(() => {
      if (session.robotId)
        emit(session, "calvorn:request.resolved", {
          request_id: requestId,
          accepted: true,
        });
    }, RESOLVE_MS);
  }

  function respond(session, payload) {
    if (!session.robotId || !mayControl(session)) {
      emit(session, "calvorn:error", { code: "NO_CONTROL_LEASE" });
      return;
    }
    if (policy.silent.has("*")) return;
    const id = payload?.request_id;
    if (policy.failNext !== null || !requests.has(id)) {
      const code = policy.failNext ?? "REQUEST_NOT_FOUND";
      policy.failNext = null;
      emit(session, "calvorn:error", { code });
      return;
    }
    requests.delete(id);
    emit(session, "calvorn:request.ack", {
      request_id: id,
      status: payload?.accepted === true ? "accepted" : "declined",
    });
  }

  const toBound = (fn) => {
    for (const session of world.bound()) fn(session);
  };

  return {
    devices: () => devices,

    open(session) {
      const { socket } = session;
      socket.on("control_command", (payload) => scan(session, payload));
      socket.on("calvorn:menu.get", (payload) => menuGet(session, payload));
      socket.on("calvorn:exec", (payload) => exec(session, payload));
      socket.on("calvorn:payment.init", (payload) => paymentInit(session, payload));
      socket.on("calvorn:payment.claim", (payload) => paymentClaim(session, payload));
      socket.on("calvorn:request", (payload) => hail(session, payload));
      socket.on("calvorn:request.respond", (payload) => respond(session, payload));
    },

    controls: {
      /** The devices' current state by id (for assertions). */
      device(id) {
        const device = deviceOf(id);
        if (!device) throw new RangeError(`unknown device: ${id}`);
        return device.state;
      },

      /** The device `id` (every device with "*") answers nothing until `speak`. */
      silence(id = "*") {
        policy.silent.add(id);
      },

      speak() {
        policy.silent.clear();
      },

      /** The next proximity request is answered with `calvorn:error` and `code`. */
      failNext(code = "DEVICE_BUSY") {
        policy.failNext = code;
      },

      /** Claims of later payments stay "pending" until `releasePayments`. */
      holdPayments() {
        policy.holdPayments = true;
      },

      releasePayments() {
        policy.holdPayments = false;
      },

      /**
       * Pushes `calvorn:menu.updated` for `id`; `change(items)` may rewrite the
       * items first, and `menu` replaces the whole menu as it is sent.
       */
      pushMenu(id, { change, menu } = {}) {
        const device = deviceOf(id);
        if (!device) throw new RangeError(`unknown device: ${id}`);
        const document = menuOf(device);
        if (change) document.items = change(document.items);
        toBound((session) =>
          emit(session, "calvorn:menu.updated", {
            target_id: id,
            menu: menu ?? document,
          }),
        );
      },

      /** A device asks the robot's operator for a chat; returns the request id. */
      incomingRequest(from = "CLV-C4D1", kind = "chat") {
        const id = nextId("in");
        requests.set(id, { from });
        toBound((session) =>
          emit(session, "calvorn:request.incoming", {
            request_id: id,
            sender_device_id: from,
            kind,
          }),
        );
        return id;
      },

      /**
       * Sends `ble_roster` with `entries` as they are, as a scan's answer
       * would come (for rosters of any size or shape).
       */
      sendRoster(entries) {
        toBound((session) => emit(session, "ble_roster", entries));
      },

      /** Later payment intents carry `payload` as their QR payload (null: the usual one). */
      paymentPayload(payload = null) {
        policy.qrPayload = payload;
      },

      /** Sends `calvorn:error` with `payload` as it is. */
      sendError(payload) {
        toBound((session) => emit(session, "calvorn:error", payload));
      },

      /** Every device back to its first state, none silent, no error on cue. */
      reset() {
        devices = createDevices();
        intents.clear();
        requests.clear();
        policy.silent.clear();
        policy.failNext = null;
        policy.holdPayments = false;
        policy.qrPayload = null;
      },
    },
  };
}
