import "./styles/index.css";
import { DEFAULT_MEDIA_IMAGE } from "./images";
import { fadeBootScreen, showBootScreen, showBootstrapError } from "./boot";

async function startApp(): Promise<void> {
  showBootScreen();
  void DEFAULT_MEDIA_IMAGE;
  fadeBootScreen();
}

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
