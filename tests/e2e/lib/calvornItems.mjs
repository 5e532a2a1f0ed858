// Device menus for the proximity terminal's tests.

/** `n` action items of a device menu, with ids "<tag>.<i>" and `label(i)`. */
export const menuItems = (tag, n, label = (i) => `${tag} ${i}`) =>
  Array.from({ length: n }, (_, i) => ({
    id: `${tag}.${i}`,
    label: label(i),
    rowLabel: "EXECUTION",
    interaction: { kind: "action" },
  }));
