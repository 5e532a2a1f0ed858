import {
  BatteryCharging,
  Box,
  Camera,
  Gauge,
  Lightbulb,
  Mic,
  Radio,
  Volume2,
  type LucideIcon,
} from "lucide-react";
import type { PartIconName } from "./types";

/** The line icon of each part category. */
export const categoryIcons: Readonly<Record<PartIconName, LucideIcon>> = {
  box: Box,
  gauge: Gauge,
  lightbulb: Lightbulb,
  camera: Camera,
  "battery-charging": BatteryCharging,
  radio: Radio,
  mic: Mic,
  "volume-2": Volume2,
};
