// The page's controller: keyboard, standard gamepads and the touch buttons as
// the handheld's buttons, the bits of which the game's worker reports. A
// press whose down and up both fall between two ticks still reaches the game
// for one tick, as the desktop counts a zero-length tap.
"use strict";

// The controller's bits by name, as the running game knows them (from the
// worker's module, once it is loaded).
const BITS = {};

// The desktop player's keys: the key map until the player sets another
// (settings.js).
const KEY_BUTTONS = {
  ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right",
  KeyX: "cross", KeyC: "circle", KeyZ: "square", KeyS: "triangle", KeyA: "l", KeyD: "r",
  Enter: "start", NumpadEnter: "start", Space: "select", ShiftRight: "select",
};
// A standard-mapping gamepad's buttons.
const PAD_BUTTONS = {
  0: "cross", 1: "circle", 2: "square", 3: "triangle", 4: "l", 5: "r", 8: "select", 9: "start",
  12: "up", 13: "down", 14: "left", 15: "right",
};

const controller = {
  keys: {...KEY_BUTTONS},  // key code → button name
  keyBits: 0,
  touchBits: 0,
  tapped: 0,  // pressed since the last tick took its buttons, released or not

  padBits() {
    let bits = 0;
    for (const pad of navigator.getGamepads ? navigator.getGamepads() : []) {
      if (!pad) continue;
      pad.buttons.forEach((button, index) => {
        if (button.pressed && PAD_BUTTONS[index]) bits |= BITS[PAD_BUTTONS[index]];
      });
      const [x = 0, y = 0] = pad.axes;
      if (x < -0.5) bits |= BITS.left;
      if (x > 0.5) bits |= BITS.right;
      if (y < -0.5) bits |= BITS.up;
      if (y > 0.5) bits |= BITS.down;
    }
    return bits;
  },
  held() { return this.keyBits | this.touchBits | this.padBits(); },
  // The buttons of the next tick: those held now and those tapped since.
  takeForTick() {
    const bits = this.held() | this.tapped;
    this.tapped = 0;
    return bits;
  },
  press(bits, source) {
    this[source] |= bits;
    this.tapped |= bits;
  },
  release(bits, source) { this[source] &= ~bits; },
  releaseAll() { this.keyBits = this.touchBits = this.tapped = 0; },
  // A key's button, or null for a key that is none.
  buttonOfKey(code) { return Object.hasOwn(this.keys, code) ? this.keys[code] : null; },
  // Plays with the key map `keys` (key code → button name) from now on.
  setKeys(keys) {
    this.keys = {...keys};
    this.keyBits = 0;
  },
};
