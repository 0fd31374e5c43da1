// The player's settings on the page, kept in localStorage across visits: the
// sound's volume and mute and the LCD look (as the desktop keeps them in
// settings.txt) and the keys of the handheld's buttons.
"use strict";

// The page's own keys, which no button can take, and what each does.
const PAGE_KEYS = {
  Escape: "back", KeyP: "pause", KeyM: "sound off and on", Minus: "quieter", NumpadSubtract: "quieter",
  Equal: "louder", NumpadAdd: "louder", F5: "quick save", F7: "quick load", F12: "screenshot",
};
// The handheld's buttons, as the keys dialog lists them.
const BUTTON_LABELS = [
  ["up", "Up"], ["down", "Down"], ["left", "Left"], ["right", "Right"], ["cross", "✕ Cross"],
  ["circle", "○ Circle"], ["square", "□ Square"], ["triangle", "△ Triangle"], ["l", "L"], ["r", "R"],
  ["start", "Start"], ["select", "Select"],
];
const SOUND_SETTING = "qvplay.sound", KEYS_SETTING = "qvplay.keys", LCD_SETTING = "qvplay.lcd";
// The LCD look's choices (game/lcd.h): its level, its contrast in percent
// and the unlit segments, as the desktop's lcd, lcd.contrast and lcd.unlit.
const LCD_LEVELS = ["off", "soft", "strong"], LCD_UNLIT = ["game", "on", "off"];
const LCD_CONTRAST_LOW = 50, LCD_CONTRAST_HIGH = 200;
const LCD_DEFAULT = {level: "off", contrast: 100, unlit: "game"};

// A key's name for the player, from its code (which does not change with the
// keyboard's layout).
function keyLabel(code) {
  const arrows = {ArrowUp: "↑", ArrowDown: "↓", ArrowLeft: "←", ArrowRight: "→"};
  if (arrows[code]) return arrows[code];
  let match;
  if ((match = /^(?:Key|Digit)(.)$/.exec(code))) return match[1];
  if ((match = /^Numpad(.+)$/.exec(code))) return "Num " + match[1];
  if ((match = /^(Shift|Control|Alt|Meta)(Left|Right)$/.exec(code))) return `${match[2]} ${match[1]}`;
  return code;
}
function buttonLabel(button) { return BUTTON_LABELS.find(([name]) => name === button)[1]; }

function defaultBindings() {
  const bindings = Object.fromEntries(BUTTON_LABELS.map(([button]) => [button, []]));
  for (const [code, button] of Object.entries(KEY_BUTTONS)) bindings[button].push(code);
  return bindings;
}

// Bindings as stored, or null when they are not a key map the page could
// play with: every button with its keys, no key twice, none of the page's.
function checkedBindings(stored) {
  if (!stored || typeof stored !== "object") return null;
  const seen = new Set();
  for (const [button] of BUTTON_LABELS) {
    const codes = stored[button];
    if (!Array.isArray(codes) || codes.length === 0) return null;
    for (const code of codes) {
      if (typeof code !== "string" || seen.has(code) || PAGE_KEYS[code]) return null;
      seen.add(code);
    }
  }
  return Object.fromEntries(BUTTON_LABELS.map(([button]) => [button, stored[button].slice()]));
}

function readSetting(key) {
  try {
    return JSON.parse(localStorage.getItem(key));
  } catch (e) {
    return null;  // none, unreadable, or no storage for this page
  }
}
function writeSetting(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (e) {
    console.warn(`qvplay: the setting ${key} cannot be kept:`, e);
  }
}

const settings = {
  volume: 100,  // percent, in steps of 10, as on the desktop
  muted: false,
  bindings: defaultBindings(),  // button → its key codes
  lcd: {...LCD_DEFAULT},  // the LCD look: {level, contrast, unlit}

  read() {
    const stored = readSetting(SOUND_SETTING) || {};
    if (Number.isInteger(stored.volume) && stored.volume >= 0 && stored.volume <= 100 && stored.volume % 10 === 0)
      this.volume = stored.volume;
    this.muted = stored.muted === true;
    this.bindings = checkedBindings(readSetting(KEYS_SETTING)) || defaultBindings();
    // Each part of the look as stored, or its default when it is not one.
    const look = readSetting(LCD_SETTING) || {};
    this.lcd = {
      level: LCD_LEVELS.includes(look.level) ? look.level : LCD_DEFAULT.level,
      contrast: Number.isInteger(look.contrast) && look.contrast >= LCD_CONTRAST_LOW &&
                look.contrast <= LCD_CONTRAST_HIGH ? look.contrast : LCD_DEFAULT.contrast,
      unlit: LCD_UNLIT.includes(look.unlit) ? look.unlit : LCD_DEFAULT.unlit,
    };
  },

  // Changes parts of the LCD look ({level}, {contrast}, {unlit}) and keeps it.
  setLcd(changes) {
    this.lcd = {...this.lcd, ...changes};
    writeSetting(LCD_SETTING, this.lcd);
  },
  // The look as the game's module takes it: lcd_look_parse's word.
  lcdWord() { return `${this.lcd.level},contrast=${this.lcd.contrast},unlit=${this.lcd.unlit}`; },

  setSound(volume, muted) {
    this.volume = volume;
    this.muted = muted;
    writeSetting(SOUND_SETTING, {volume, muted});
  },

  // Key code → button, for the controller.
  keyMap() {
    const keys = {};
    for (const [button, codes] of Object.entries(this.bindings)) for (const code of codes) keys[code] = button;
    return keys;
  },

  // Gives `button` the key `code` instead of its keys; "" when done, or why
  // not (the key is the page's, or another button's).
  bindKey(button, code) {
    if (PAGE_KEYS[code]) return `${keyLabel(code)} is the page's key for ${PAGE_KEYS[code]}: choose another`;
    const owner = this.keyMap()[code];
    if (owner && owner !== button)
      return `${keyLabel(code)} is already ${buttonLabel(owner)}'s key: give ${buttonLabel(owner)} another key first`;
    this.bindings[button] = [code];
    writeSetting(KEYS_SETTING, this.bindings);
    return "";
  },

  resetKeys() {
    this.bindings = defaultBindings();
    writeSetting(KEYS_SETTING, this.bindings);
  },

  // The keyboard's help line: each button's first key.
  keysHelp() {
    const first = (button) => keyLabel(this.bindings[button][0]);
    const directions = ["up", "down", "left", "right"];
    const arrows = directions.every((button) => this.bindings[button][0] === "Arrow" + buttonLabel(button));
    const pad = arrows ? "Arrows" : directions.map(first).join(" ");
    return `${pad}: d-pad · ${["cross", "circle", "square", "triangle"].map(first).join(" ")}: ✕ ○ □ △ · ` +
           `${first("l")} ${first("r")}: L R · ${first("start")}: Start (hold for the keys) · ` +
           `${first("select")}: Select (zoom) · P: pause · M − +: sound · F5 F7: quick save, load · ` +
           "F12: screenshot · Escape: back";
  },
};
