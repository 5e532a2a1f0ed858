import "./foundation/theme/styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot, markWebView } from "./foundation/app";

// The page-wide server clock and sound service are created when their modules
// load, which the imports above have done by now.
markWebView(document.documentElement, navigator);

const container = document.getElementById("root");
if (container === null) throw new Error("index.html has no #root element");

createRoot(container).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
