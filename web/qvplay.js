// The web page's front end: the game list, a game on a canvas at 60 ticks a
// second, keyboard, gamepads and touch as the handheld's buttons, sound
// through Web Audio, and the games' saved values in IndexedDB. The game
// itself runs in the module (game.cpp and the player's own core).
"use strict";

const TICK_MS = 1000 / 60;
const SCREEN_WIDTH = 480, SCREEN_HEIGHT = 272;
const MAX_TICKS_A_FRAME = 8;  // after a stall the game catches up this far, then goes on from now

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const fixedStep = params.has("fixed-step");  // tests step the game themselves

let core = null;          // the module
let playing = null;       // {name, ticks} of the running game
let paused = false;
let lastFrameTime = null, owedMs = 0;
let firstFrameShown = false;
const pageStart = performance.now();

// ---- Saved values: one 777-byte record per game, kept in IndexedDB.

function openValues() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open("qvplay", 1);
    request.onupgradeneeded = () => request.result.createObjectStore("values");
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}
async function loadValues(name) {
  const db = await openValues();
  return new Promise((resolve) => {
    const request = db.transaction("values").objectStore("values").get(name);
    request.onsuccess = () => resolve(request.result ? new Uint8Array(request.result) : null);
    request.onerror = () => resolve(null);
  });
}
async function saveValues(name, bytes) {
  const db = await openValues();
  return new Promise((resolve) => {
    const transaction = db.transaction("values", "readwrite");
    transaction.objectStore("values").put(bytes.buffer.slice(0), name);
    transaction.oncomplete = () => resolve(true);
    transaction.onerror = () => resolve(false);
  });
}
function currentValues() {
  const size = core._qv_values_size();
  return new Uint8Array(core.HEAPU8.buffer, core._qv_values(), size).slice();
}

// ---- Sound: each tick's 735 stereo frames into a short queue that the
// audio callback drains; an empty queue plays silence, never old sound.

let audio = null, queue = [], queued = 0;
const QUEUE_LIMIT = 4 * 735 + 2048;

function startAudio() {
  if (audio || fixedStep) return;
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return;
  try {
    audio = new Context({sampleRate: 44100});
  } catch (e) {
    audio = new Context();
  }
  const node = audio.createScriptProcessor(1024, 0, 2);
  node.onaudioprocess = (event) => {
    const left = event.outputBuffer.getChannelData(0), right = event.outputBuffer.getChannelData(1);
    left.fill(0);
    right.fill(0);
    let i = 0;
    while (i < left.length && queue.length) {
      const block = queue[0];
      const frames = Math.min(block.frames - block.at, left.length - i);
      for (let k = 0; k < frames; ++k) {
        left[i + k] = block.values[2 * (block.at + k)] / 32768;
        right[i + k] = block.values[2 * (block.at + k) + 1] / 32768;
      }
      i += frames;
      block.at += frames;
      queued -= frames;
      if (block.at === block.frames) queue.shift();
    }
  };
  node.connect(audio.destination);
}
function queueSound() {
  if (!audio || audio.state !== "running") return;
  const count = core._qv_sound_values();
  const values = new Int16Array(core.HEAP16.buffer, core._qv_sound(), count).slice();
  queue.push({values, frames: count / 2, at: 0});
  queued += count / 2;
  while (queued > QUEUE_LIMIT && queue.length > 1) queued -= queue.shift().frames;
}
// Browsers start sound only after a gesture of the user.
for (const kind of ["pointerdown", "keydown", "touchstart"])
  window.addEventListener(kind, () => {
    startAudio();
    if (audio && audio.state === "suspended" && !paused) audio.resume();
  }, {capture: true});

// ---- Input.

window.addEventListener("keydown", (event) => {
  if (!playing) return;
  if (event.code === "Escape") return void leaveGame();
  if (event.code === "KeyP") return void setPaused(!paused);
  const button = controller.buttonOfKey(event.code);
  if (!button) return;
  controller.press(BITS[button], "keyBits");
  event.preventDefault();
});
window.addEventListener("keyup", (event) => {
  const button = controller.buttonOfKey(event.code);
  if (button) controller.release(BITS[button], "keyBits");
});
window.addEventListener("blur", () => controller.releaseAll());

// ---- The screen: the 480 × 272 canvas (layout.js sizes it).

let context2d = null, image = null;
function showFrame() {
  const rgba = new Uint8ClampedArray(core.HEAPU8.buffer, core._qv_frame(), SCREEN_WIDTH * SCREEN_HEIGHT * 4);
  image.data.set(rgba);
  context2d.putImageData(image, 0, 0);
  if (!firstFrameShown) {
    firstFrameShown = true;
    window.qvFirstFrameMs = performance.now() - pageStart;
  }
}

// ---- Games.

function showError(text) {
  const error = $("error");
  error.textContent = text;
  error.hidden = !text;
}
function showList() {
  $("player").hidden = true;
  $("list").hidden = false;
}

async function startGame(bytes, name) {
  showError("");
  if (playing) await endGame();
  const buffer = core._qv_rom_buffer(bytes.length);
  if (!buffer) {
    showList();
    showError(`${name} cannot start: not enough memory for it`);
    return false;
  }
  core.HEAPU8.set(bytes, buffer);
  const values = await loadValues(name);
  const record = new Uint8Array(core.HEAPU8.buffer, core._qv_values(), core._qv_values_size());
  record.fill(0);
  if (values && values.length === record.length) record.set(values);
  const started = core.ccall("qv_start", "number", ["string"], [name]);
  if (started !== 0) {
    const why = core.UTF8ToString(core._qv_message());
    core._qv_end();
    showList();
    showError(`${name} cannot start: ${why}`);
    return false;
  }
  playing = {name};
  paused = false;
  $("paused").hidden = true;
  $("banner").hidden = true;
  $("title").textContent = name.replace(/\.qvr$/i, "");
  $("list").hidden = true;
  $("player").hidden = false;
  layout.fit();
  lastFrameTime = null;
  owedMs = 0;
  return true;
}

async function endGame() {
  if (!playing) return;
  const name = playing.name;
  playing = null;
  const values = currentValues();
  core._qv_end();
  await saveValues(name, values);
}

async function leaveGame() {
  layout.leaveFullscreen();
  await endGame();
  showList();
}

function setPaused(value) {
  if (!playing) return;
  paused = value;
  $("paused").hidden = !paused;
  if (audio) paused ? audio.suspend() : audio.resume();
  lastFrameTime = null;
}

// One tick of the running game; false once it has ended.
function tick(drawn) {
  core._qv_set_buttons(controller.takeForTick());
  const status = core._qv_tick(drawn ? 1 : 0);
  const error = core._qv_new_error();
  if (error) {
    const line = core.UTF8ToString(error).split("\n")[0];
    console.error(core.UTF8ToString(error));
    $("banner").textContent = "Script error: " + line;
    $("banner").hidden = false;
  }
  if (status === 2) {
    const name = playing.name;
    leaveGame().then(() => showError(`${name} stopped responding: its script ran too long`));
    return false;
  }
  queueSound();
  if (status === 1) {
    leaveGame();
    return false;
  }
  return true;
}

// The frame loop: the ticks that the time since the last frame owes, at most
// MAX_TICKS_A_FRAME, the last one drawn.
function frame(now) {
  requestAnimationFrame(frame);
  if (!playing || paused || fixedStep) return;
  if (lastFrameTime === null) lastFrameTime = now - TICK_MS;
  owedMs = Math.min(owedMs + (now - lastFrameTime), MAX_TICKS_A_FRAME * TICK_MS);
  lastFrameTime = now;
  let ticks = Math.floor(owedMs / TICK_MS);
  owedMs -= ticks * TICK_MS;
  while (ticks > 0 && playing) {
    if (!tick(ticks === 1)) return;
    if (ticks === 1) showFrame();
    --ticks;
  }
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

async function openFile(file) {
  if (!file) return;
  if (!/\.qvr$/i.test(file.name)) {
    showError(`${file.name} is not a .qvr game file`);
    return;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  await startGame(bytes, file.name);
}

async function showGames() {
  const list = $("games");
  let games = [];
  try {
    games = await (await fetch("games.json")).json();
  } catch (e) {
    showError("The list of games could not be read: " + e.message);
  }
  for (const game of games) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    if (game.picture) {
      const picture = document.createElement("img");
      picture.className = "large";
      picture.src = game.picture;
      picture.alt = "";
      button.appendChild(picture);
    }
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = game.title;
    button.appendChild(name);
    button.addEventListener("click", async () => {
      try {
        await startGame(await fetchBytes(game.rom), game.file);
      } catch (e) {
        showError(e.message);
      }
    });
    item.appendChild(button);
    list.appendChild(item);
  }
}

function setUpPage() {
  context2d = $("screen").getContext("2d");
  image = context2d.createImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
  $("back").addEventListener("click", leaveGame);
  $("file").addEventListener("change", (event) => openFile(event.target.files[0]));
  const drop = $("drop");
  drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    openFile(event.dataTransfer.files[0]);
  });
  // A hidden page pauses, and keeps the values of the game it was playing;
  // shown again, it goes on unless the player had paused it.
  let pausedForHidden = false;
  document.addEventListener("visibilitychange", () => {
    if (!playing) return;
    if (document.hidden) {
      pausedForHidden = !paused;
      setPaused(true);
      saveValues(playing.name, currentValues());
    } else if (pausedForHidden) {
      pausedForHidden = false;
      setPaused(false);
    }
  });
  window.addEventListener("pagehide", () => { if (playing) saveValues(playing.name, currentValues()); });
  layout.setUp();
  setUpTouch($("touch"), params.has("touch"));
}

// ---- For the browser tests (?fixed-step): the game stepped tick by tick
// with the buttons of a headless input file, as the desktop's headless mode
// plays it.

function parseInput(text) {
  const steps = [];
  for (const raw of text.split("\n")) {
    const line = raw.replace(/#.*/, "").trim();
    if (!line) continue;
    const [tick, buttons] = line.split(/\s+/);
    let bits = 0;
    if (buttons !== "-") for (const name of buttons.split("+")) bits |= BITS[name];
    steps.push({tick: Number(tick), bits});
  }
  return steps;
}

window.qvtest = {
  ready: null,
  async start(name, url) { return startGame(await fetchBytes(url), name); },
  async startBytes(name, bytes) { return startGame(new Uint8Array(bytes), name); },
  // Runs ticks up to `last`, with the buttons of `input` (a headless input
  // file) unless other buttons are held; returns the canvas's pixels.
  run(last, input = "", sound = null) {
    const steps = parseInput(input);
    while (playing && core._qv_ticks() < last) {
      const next = core._qv_ticks() + 1;
      let bits = 0;
      for (const step of steps) if (step.tick <= next) bits = step.bits;
      controller.keyBits = bits;
      if (!tick(true)) break;
      showFrame();
      if (sound) sound.push(new Int16Array(core.HEAP16.buffer, core._qv_sound(), core._qv_sound_values()).slice());
    }
    controller.keyBits = 0;
    return Array.from(context2d.getImageData(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).data);
  },
  // The same run's sound: every tick's mixed values (stereo, 16-bit), as the
  // bytes of a little-endian file, in base64.
  runSound(last, input = "") {
    const blocks = [];
    this.run(last, input, blocks);
    const all = new Int16Array(blocks.reduce((n, block) => n + block.length, 0));
    let at = 0;
    for (const block of blocks) all.set(block, (at += block.length) - block.length);
    let text = "";
    const bytes = new Uint8Array(all.buffer);
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  },
  step() {  // one tick with the buttons held now (keys, touch, pads)
    if (playing) tick(true) && showFrame();
    return core._qv_last_buttons();
  },
  ticksPerSecond(count) {  // every tick drawn, sound queued as in play
    const start = performance.now();
    for (let i = 0; i < count && playing; ++i) tick(true);
    showFrame();
    return count / ((performance.now() - start) / 1000);
  },
  screenHash: () => core.UTF8ToString(core._qv_screen_hash()),
  end: () => endGame(),
  values: () => Array.from(currentValues()),
  playing: () => playing !== null,
  error: () => ($("error").hidden ? "" : $("error").textContent),
};

window.qvtest.ready = createQvplay().then(async (module) => {
  core = module;
  for (const name of core.UTF8ToString(core._qv_button_names()).split(" "))
    BITS[name] = core.ccall("qv_button_bit", "number", ["string"], [name]);
  setUpPage();
  await showGames();
  requestAnimationFrame(frame);
  return true;
});
