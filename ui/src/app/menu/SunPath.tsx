import { useSvgSafeId } from "../../foundation/glass";
import {
  coursePathTo,
  coursePoint,
  daylightHours,
  hourTickEnd,
  hourTickX,
  sunPath,
  sunShare,
} from "./conditions";

const sun = coursePoint(sunShare);
const travelled = coursePathTo(sunShare);
const wholeCourse = coursePathTo(1);
const hours = daylightHours();
const { horizonY, startX, width, height } = sunPath;

/** The sun's course over the maker's day, with the sun where the panel's figures put it. */
export function SunPath() {
  const id = useSvgSafeId();
  const trail = `${id}-trail`;
  const glow = `${id}-glow`;
  const dome = `${id}-dome`;
  return (
    <svg
      className="halvane-sunpath"
      viewBox={`0 0 ${width} ${height}`}
      aria-hidden="true"
      focusable="false"
    >
      <defs>
        <linearGradient
          id={trail}
          gradientUnits="userSpaceOnUse"
          x1={startX}
          y1={horizonY}
          x2={sun.x}
          y2={sun.y}
        >
          <stop offset="0" stopColor="#ffffff" />
          <stop offset="1" stopColor="#ffd894" />
        </linearGradient>
        <linearGradient id={dome} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#ffd894" stopOpacity="0.16" />
          <stop offset="1" stopColor="#ffd894" stopOpacity="0" />
        </linearGradient>
        <radialGradient id={glow}>
          <stop offset="0" stopColor="#fff7e3" stopOpacity="0.6" />
          <stop offset="1" stopColor="#ffd894" stopOpacity="0" />
        </radialGradient>
      </defs>
      <path
        className="halvane-sun-dome"
        d={`${travelled} L ${sun.x.toFixed(2)} ${horizonY} Z`}
        fill={`url(#${dome})`}
      />
      <path className="halvane-sun-course" d={wholeCourse} />
      <line className="halvane-sun-horizon" x1="0" y1={horizonY} x2={width} y2={horizonY} />
      {hours.map((hour) => {
        const x = hourTickX(hour).toFixed(2);
        return (
          <line
            key={hour}
            className="halvane-sun-hour"
            data-hour={hour}
            x1={x}
            y1="57"
            x2={x}
            y2={hourTickEnd(hour)}
          />
        );
      })}
      <line
        className="halvane-sun-drop"
        x1={sun.x.toFixed(2)}
        y1={sun.y.toFixed(2)}
        x2={sun.x.toFixed(2)}
        y2={horizonY}
      />
      <path className="halvane-sun-halo" d={travelled} stroke={`url(#${trail})`} />
      <path className="halvane-sun-trail" d={travelled} stroke={`url(#${trail})`} />
      <circle
        className="halvane-sun-glow"
        cx={sun.x.toFixed(2)}
        cy={sun.y.toFixed(2)}
        r="12"
        fill={`url(#${glow})`}
      />
      <circle
        className="halvane-sun-core"
        cx={sun.x.toFixed(2)}
        cy={sun.y.toFixed(2)}
        r="3.4"
        fill="#fff7e3"
      />
    </svg>
  );
}
