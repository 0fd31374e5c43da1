// The touch pad: its buttons as the handheld's, shown on touch screens.
"use strict";

function setUpTouch(touch, forceShown) {
  if (forceShown || matchMedia("(pointer: coarse)").matches) touch.hidden = false;
  window.addEventListener("touchstart", () => { touch.hidden = false; }, {once: true, passive: true});
  for (const button of touch.querySelectorAll("button")) {
    const name = button.dataset.button;
    const press = (event) => {
      controller.press(BITS[name], "touchBits");
      button.classList.add("down");
      event.preventDefault();
    };
    const release = (event) => {
      controller.release(BITS[name], "touchBits");
      button.classList.remove("down");
      event.preventDefault();
    };
    button.addEventListener("touchstart", press);
    button.addEventListener("touchend", release);
    button.addEventListener("touchcancel", release);
    button.addEventListener("pointerdown", (event) => { if (event.pointerType !== "touch") press(event); });
    button.addEventListener("pointerup", (event) => { if (event.pointerType !== "touch") release(event); });
    button.addEventListener("pointerleave", (event) => { if (event.pointerType !== "touch") release(event); });
  }
}
