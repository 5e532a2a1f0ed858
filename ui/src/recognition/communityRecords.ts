// The community records that the badge card shows beside a badge. Each
// badge always shows the same one, chosen by a hash of its id.

export interface CommunityRecord {
  name: string;
  community: { kind: "consortium" | "syndicate"; name: string };
  bearers: string[];
}

export const communityKindLabels = { consortium: "CONSORTIUM", syndicate: "SYNDICATE" } as const;

export const communityRecords: readonly CommunityRecord[] = [
  {
    name: "Harbour Lantern Guild",
    community: { kind: "consortium", name: "Eastreach Wharf Consortium" },
    bearers: ["Ilse Varrow", "Tomas Quell", "Nadia Sorn"],
  },
  {
    name: "Cinder Row Watch",
    community: { kind: "syndicate", name: "Low Kiln Syndicate" },
    bearers: ["Oren Dask"],
  },
  {
    name: "Saltglass Cartographers",
    community: { kind: "syndicate", name: "Tidemark Survey Syndicate" },
    bearers: [
      "Maren Holt",
      "Pell Aster",
      "Juno Ravik",
      "Cass Teodor",
      "Lio Brandt",
      "Vesna Kale",
      "Arno Fitch",
      "Senna Morrow",
      "Dov Hallam",
      "Rhea Lintz",
      "Tobin Ezra",
      "Una Kestrel",
      "Wim Sorrel",
      "Yara Pent",
    ],
  },
];

/** The record of a badge id: h = 7, then h = h * 31 + each character's code, modulo 2^32. */
export function pickCommunityRecord(badgeId: string): CommunityRecord {
  let h = 7;
  for (let i = 0; i < badgeId.length; i += 1) {
    h = (Math.imul(h, 31) + badgeId.charCodeAt(i)) >>> 0;
  }
  return communityRecords[h % communityRecords.length]!;
}
