import "./styles/index.css";
import { startApp } from "./app";
import { fadeBootScreen, showBootstrapError } from "./boot";

// The script's entry: start once the document is ready. A failed start is shown in
// place of the page, and the boot screen fades so that the message can be read.
function mountApp(): void {
  const run = () => {
    startApp().catch((error) => {
      console.error("startApp init failed", error);
      showBootstrapError(error);
      fadeBootScreen();
    });
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", run, { once: true });
  else run();
}

mountApp();
