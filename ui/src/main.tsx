import "./foundation/theme/styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot, markWebView } from "./app";
import { installRtcAdapter } from "./media/rtcAdapter";

// The page-wide server clock and sound service are created when their modules
// load, which the imports above have done by now.
markWebView(document.documentElement, navigator);
// The desktop window's engine has no WebRTC of its own; the shell's stands in.
installRtcAdapter();

const container = document.getElementById("root");
if (container === null) throw new Error("index.html has no #root element");

createRoot(container).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
