// The touch pad's buttons as the handheld's. Each finger is followed from
// where it lands: one on the d-pad holds the directions of where it is now
// (a thumb sliding from Left to Up lets go of Left), one on the face buttons
// holds the button it is over, and one on L, R, Select or Start holds that
// button until it lifts. A mouse holds the button it presses, for trying the
// pad at a desk.
"use strict";

// Past this many half-widths from the d-pad's centre a finger holds no
// direction; within this many of it, none either (a thumb resting there).
const DPAD_REACH = 1.6, DPAD_DEAD_ZONE = 0.2;
// tan 22.5°: a finger holds both directions of a diagonal within 22.5° of it.
const DIAGONAL_SLOPE = 0.4142;

// `touch`: the pad's element. `forceShown`: show it even on a desk.
function setUpTouch(touch, forceShown) {
  if (forceShown) layout.showTouchPad();
  const pad = touch.querySelector(".pad"), face = touch.querySelector(".face");
  const buttons = new Map();  // button name → its element
  for (const button of touch.querySelectorAll("button[data-button]")) buttons.set(button.dataset.button, button);
  const fingers = new Map();  // touch identifier → {group, names}: where it landed, what it holds
  let mouseName = null;
  let held = new Set();  // the names held now, as the controller has them

  function directionsAt(x, y) {
    const box = pad.getBoundingClientRect();
    const half = box.width / 2;
    const dx = (x - box.left - half) / half, dy = (y - box.top - box.height / 2) / half;
    if (Math.max(Math.abs(dx), Math.abs(dy)) > DPAD_REACH || Math.hypot(dx, dy) < DPAD_DEAD_ZONE) return [];
    const names = [];
    if (Math.abs(dx) >= DIAGONAL_SLOPE * Math.abs(dy)) names.push(dx < 0 ? "left" : "right");
    if (Math.abs(dy) >= DIAGONAL_SLOPE * Math.abs(dx)) names.push(dy < 0 ? "up" : "down");
    return names;
  }
  function faceButtonAt(x, y) {
    const under = document.elementFromPoint(x, y);
    const button = under && under.closest("button[data-button]");
    return button && face.contains(button) ? [button.dataset.button] : [];
  }
  function namesAt(group, x, y) {
    if (group === "pad") return directionsAt(x, y);
    if (group === "face") return faceButtonAt(x, y);
    return [group];  // a button held where it was pressed
  }
  function groupOf(target) {
    if (pad.contains(target)) return "pad";
    if (face.contains(target)) return "face";
    const button = target.closest && target.closest("button[data-button]");
    return button ? button.dataset.button : null;
  }

  // Presses what is newly held and releases what no longer is.
  function update() {
    const now = new Set(mouseName ? [mouseName] : []);
    for (const finger of fingers.values()) for (const name of finger.names) now.add(name);
    for (const name of now)
      if (!held.has(name)) {
        controller.press(BITS[name], "touchBits");
        buttons.get(name).classList.add("pressed");
      }
    for (const name of held)
      if (!now.has(name)) {
        controller.release(BITS[name], "touchBits");
        buttons.get(name).classList.remove("pressed");
      }
    held = now;
  }

  touch.addEventListener("touchstart", (event) => {
    event.preventDefault();
    for (const point of event.changedTouches) {
      const group = groupOf(point.target);
      if (group) fingers.set(point.identifier, {group, names: namesAt(group, point.clientX, point.clientY)});
    }
    update();
  }, {passive: false});
  touch.addEventListener("touchmove", (event) => {
    event.preventDefault();
    for (const point of event.changedTouches) {
      const finger = fingers.get(point.identifier);
      if (finger) finger.names = namesAt(finger.group, point.clientX, point.clientY);
    }
    update();
  }, {passive: false});
  const lift = (event) => {
    event.preventDefault();
    for (const point of event.changedTouches) fingers.delete(point.identifier);
    update();
  };
  touch.addEventListener("touchend", lift, {passive: false});
  touch.addEventListener("touchcancel", lift, {passive: false});
  touch.addEventListener("contextmenu", (event) => event.preventDefault());

  for (const [name, button] of buttons) {
    button.addEventListener("pointerdown", (event) => {
      if (event.pointerType === "touch") return;
      mouseName = name;
      update();
      event.preventDefault();
    });
    const letGo = (event) => {
      if (event.pointerType === "touch" || mouseName !== name) return;
      mouseName = null;
      update();
    };
    button.addEventListener("pointerup", letGo);
    button.addEventListener("pointerleave", letGo);
  }
  // A page that loses the focus may never hear of the fingers lifting.
  window.addEventListener("blur", () => {
    fingers.clear();
    mouseName = null;
    update();
  });
}
