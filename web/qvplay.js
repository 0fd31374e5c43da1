// The web page's front end: the game list, a game on a canvas at 60 ticks a
// second, keyboard, gamepads and touch as the handheld's buttons (input.js,
// touch.js), sound through an audio worklet (sound.js), the games' saved
// values and quick saves in IndexedDB (values.js), the player's settings in
// localStorage (settings.js). Each game runs in a worker of its own
// (game_runner.js, game_worker.js), started from the WebAssembly module that
// the page compiles once: a game that stops answering is ended there, and
// the page goes on. A game of the list has a link (?game=FILE) and the
// browser's Back leaves it; a service worker keeps the site for offline use
// (service_worker.js); the saves can be exported and imported as one file
// (saves_file.js).
"use strict";

const TICK_MS = 1000 / 60;
const SCREEN_WIDTH = 480, SCREEN_HEIGHT = 272;
// After a stall the game catches up at most this many ticks in one frame,
// then goes on from now. A game whose ticks take longer than the time they
// stand for plays one tick a frame instead: slower, never frozen.
const MAX_CATCH_UP = 4;

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const fixedStep = params.has("fixed-step");  // tests step the game themselves
// A page made for one game (export_game.py) sets QV_EMBEDDED before this
// script: {wasm, games: [{file, title, rom}]}, the bytes in base64. The
// page then loads nothing by URL, and runs from disk.
const embedded = window.QV_EMBEDDED || null;

let compiled = null;      // the promise of the compiled WebAssembly.Module
let games = [];           // the list: {file, title, rom, picture}
let game = null;          // the running game: {name, runner, paused, ...}
let starting = 0;         // counts starts, so that a later one supersedes
let carried = null;       // what outlives a game, from the last game played
const closing = new Map();  // by game: the end of its last run, values written
const pageStart = performance.now();

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The module, compiled once for every game's worker.
function compileModule() {
  if (embedded) return WebAssembly.compile(base64Bytes(embedded.wasm));
  if (WebAssembly.compileStreaming)
    return WebAssembly.compileStreaming(fetch("qvplay_web.wasm")).catch(async () =>
      WebAssembly.compile(await (await fetch("qvplay_web.wasm")).arrayBuffer()));
  return fetch("qvplay_web.wasm").then((response) => response.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes));
}

// ---- What the player sees.

function showError(text) {
  const error = $("error");
  error.textContent = text;
  error.hidden = !text;
}
function showList() {
  $("player").hidden = true;
  $("loading").hidden = true;
  $("list").hidden = false;
}
function showLoading(name, done = 0, total = 0) {
  $("loading-text").textContent = `Loading ${titleOf(name)}` + (total ? `: ${Math.floor((100 * done) / total)} %` : "…");
  $("loading").hidden = false;
}
function titleOf(name) { return name.replace(/\.qvr$/i, ""); }

let context2d = null, image = null, firstFrameShown = false;
function showFrame(rgba) {
  image.data.set(new Uint8ClampedArray(rgba));
  context2d.putImageData(image, 0, 0);
  if (!firstFrameShown) {
    firstFrameShown = true;
    window.qvFirstFrameMs = performance.now() - pageStart;
  }
}

// ---- Games.

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

async function gameBytes(entry) {
  return entry.bytes ? entry.bytes.slice() : fetchBytes(entry.rom);
}

// Starts the game in `bytes` (a ROM file named `name`) in a new worker; true
// once it runs. Whatever ran before ends first.
async function startGame(bytes, name) {
  const mine = ++starting;
  if (window.qvStartAskedMs === undefined) window.qvStartAskedMs = performance.now() - pageStart;
  showError("");
  leaveGame(false);
  showLoading(name, 0, 0);
  const runner = new GameRunner(await compiled, {
    onValues: (values) => keepValues(name, values),
    onProgress: (done, total) => {
      if (!game || game.runner !== runner) return;
      if (!game.running) showLoading(name, done, total);
      else if (game.quickLoading) showQuickLoadProgress(done, total);
    },
  });
  runner.onEnded = (ended) => gameEnded(runner, name, ended);
  debugView.reset();
  game = {name, runner, running: false, paused: false, lastFrameTime: null, owedMs: 0, overloaded: false, pressedSeen: 0,
          quickLoading: false};
  const fail = (why) => {
    runner.end();
    if (mine === starting) {
      game = null;
      showList();
      leaveHistory();
      if (why) showError(`${name} cannot start: ${why}`);
    }
    return false;
  };
  try {
    const ready = await runner.ready;
    for (const [button, bit] of Object.entries(ready.buttons)) BITS[button] = bit;
    await runner.request({type: "look", word: settings.lcdWord()});  // each worker's module starts with it off
    const opened = await runner.request({type: "open", name, rom: bytes.buffer}, [bytes.buffer]);
    if (!opened.ok) return fail(opened.why);
    await closing.get(name);  // the game's last run may still be saving
    const values = await valueStore.load(name);
    const started = await runner.request({type: "start", values, carried});
    if (!started.ok) return fail(started.why);
  } catch (error) {
    if (!(error instanceof GameEnded)) return fail(error.message);
    return fail(error.reason === "ended" ? "" : error.message);  // ended: cancelled, or superseded
  }
  if (mine !== starting) return false;
  game.running = true;
  controller.releaseAll();
  sound.clear();
  $("paused").hidden = true;
  $("banner").hidden = true;
  $("title").textContent = titleOf(name);
  $("loading").hidden = true;
  $("list").hidden = true;
  $("player").hidden = false;
  layout.fit();
  return true;
}

// The value record of a game, kept as soon as the game saves it.
// A browser that refuses the write (its storage full, or turned off) is said
// to the player, as the desktop says a values file it cannot write.
function keepValues(name, bytes) {
  askToKeepStorage();
  valueStore.keep(name, bytes).catch(() => false).then((written) => {
    if (!written && game && game.name === name) notice("The saved values were not kept: the browser refused to store them");
  });
}

// Leaves the running game (or the one loading), and shows the list when
// `toList`. The game's end (its finalisers) runs on in its worker, watched;
// what it saves is kept.
function leaveGame(toList = true) {
  const left = game !== null;
  if (game) {
    const {name, runner, running} = game;
    cancelQuickLoad();  // its worker ends the game once the load has given up
    game = null;
    sound.clear();
    layout.leaveFullscreen();
    if (running) {
      const ended = runner.request({type: "end"}).catch(() => {}).then(() => runner.end());
      closing.set(name, ended.then(() => valueStore.written(name)));
    } else {
      runner.end();
    }
  }
  if (toList) {
    showList();
    if (left) leaveHistory();
  }
}

// The worker was ended from outside the page's wishes: the game stopped
// answering (or its module failed).
function gameEnded(runner, name, ended) {
  const current = game && game.runner === runner;
  if (current) {
    game = null;
    layout.leaveFullscreen();
    sound.clear();
    showList();
    leaveHistory();
  }
  if (current || ended.reason === "stopped")
    showError(ended.reason === "stopped" ? `${titleOf(name)} stopped responding. ${ended.message}` :
                                           `${titleOf(name)} failed: ${ended.message}`);
}

// ---- The debug overlay (the Debug button): the game's frames and ticks a
// second, its last tick's times, memory, sprites, voices and the last lines
// it printed, over the picture (never in it, nor in screenshots). The worker
// makes the lines, a few times a second; the page counts the rates.

const debugView = {
  shown: false,
  askedAt: -Infinity,
  frames: {since: -1, count: 0, perSecond: 0},
  ticks: {since: -1, count: 0, perSecond: 0},

  toggle() {
    this.shown = !this.shown;
    $("debug").setAttribute("aria-pressed", String(this.shown));
    $("debug-view").hidden = !this.shown;
    this.askedAt = -Infinity;
  },
  // The tick request's options: the rates, when the lines are due.
  request(now) {
    if (!this.shown || now - this.askedAt < 250) return {};
    this.askedAt = now;
    return {debug: {frames: this.frames.perSecond, ticks: this.ticks.perSecond}};
  },
  took(answer, now) {
    count(this.ticks, now, answer.ran);
    if (answer.frame) count(this.frames, now, 1);
    if (this.shown && answer.debug) $("debug-view").textContent = answer.debug;
  },
  // A game starts: the last one's figures go.
  reset() {
    this.frames = {since: -1, count: 0, perSecond: 0};
    this.ticks = {since: -1, count: 0, perSecond: 0};
    $("debug-view").textContent = "";
  },
};

// Events a second, counted over about a second.
function count(rate, now, events) {
  if (rate.since < 0) rate.since = now;
  rate.count += events;
  if (now - rate.since < 1000) return;
  rate.perSecond = rate.count * 1000 / (now - rate.since);
  rate.since = now;
  rate.count = 0;
}

function setPaused(value) {
  if (!game || !game.running) return;
  game.paused = value;
  $("paused").hidden = !value;
  value ? sound.suspend() : sound.resume();
  game.lastFrameTime = null;
}

// Hands the worker's answer to a tick request to the screen and speakers;
// false once the game has ended.
function took(answer) {
  if (answer.frame) showFrame(answer.frame);
  if (answer.sound.length) sound.play(answer.sound);
  carried = answer.carried;
  if (answer.error) {
    console.error(answer.error);
    $("banner").textContent = "Script error: " + answer.error.split("\n")[0];
    $("banner").hidden = false;
  }
  if (answer.status === 2) {
    const name = game.name;
    leaveGame();
    showError(`${titleOf(name)} stopped responding. ${STOPPED_REASON}`);
    return false;
  }
  if (answer.status === 1 || answer.status < 0) {
    leaveGame();
    return false;
  }
  return true;
}

// Runs `buttons.length` ticks of the running game, one for each entry's
// buttons; the answer, or null when the game is gone.
async function runTicks(buttons, options = {}) {
  const current = game;
  if (!current || !current.running) return null;
  try {
    const answer = await current.runner.request({type: "tick", buttons, ...debugView.request(performance.now()),
                                                 ...options});
    if (game !== current) return null;
    debugView.took(answer, performance.now());
    return took(answer) ? answer : null;
  } catch (error) {
    if (!(error instanceof GameEnded)) throw error;
    return null;
  }
}

// The frame loop: the ticks that the time since the last frame owes, sent
// to the worker at most one request at a time. The ticks' phase starts half a
// tick after the first frame, so that frames that come a little early or
// late still get one tick each.
function frame(now) {
  requestAnimationFrame(frame);
  const current = game;
  if (!current || !current.running || current.paused || fixedStep) return;
  if (current.lastFrameTime === null) {
    current.lastFrameTime = now;
    current.owedMs = 1.5 * TICK_MS;
  } else {
    current.owedMs += now - current.lastFrameTime;
    current.lastFrameTime = now;
  }
  const limit = (current.overloaded ? 1.5 : MAX_CATCH_UP + 0.5) * TICK_MS;
  if (current.owedMs > limit) current.owedMs = limit;  // time past the limit is not made up
  if (current.runner.busy) return;
  const ticks = Math.floor(current.owedMs / TICK_MS);
  if (ticks === 0) return;
  current.owedMs -= ticks * TICK_MS;
  const buttons = [controller.takeForTick()];
  while (buttons.length < ticks) buttons.push(controller.held());
  runTicks(buttons).then((answer) => {
    if (!answer) return;
    current.overloaded = answer.busyMs > answer.ran * TICK_MS;
    current.pressedSeen |= answer.pressed;
  });
}

async function openFile(file) {
  if (!file) return;
  if (!/\.qvr$/i.test(file.name)) {
    showError(`${file.name} is not a .qvr game file`);
    return;
  }
  enterHistory(file.name, false);
  await startGame(new Uint8Array(await file.arrayBuffer()), file.name);
}

async function readGames() {
  if (embedded)
    return embedded.games.map((entry) => ({file: entry.file, title: entry.title, bytes: base64Bytes(entry.rom)}));
  try {
    return await (await fetch("games.json")).json();
  } catch (e) {
    showError("The list of games could not be read: " + e.message);
    return [];
  }
}

async function showGames() {
  games = await readGames();
  // A page of one game shows its title and a button to play it.
  if (embedded && games.length === 1) {
    $("heading").textContent = games[0].title;
    $("choose").hidden = true;
  }
  const list = $("games");
  for (const entry of games) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    if (entry.picture) {
      const picture = document.createElement("img");
      picture.className = "large";
      picture.src = entry.picture;
      picture.alt = "";
      button.appendChild(picture);
    }
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = embedded && games.length === 1 ? "▶ Play" : entry.title;
    button.appendChild(name);
    button.addEventListener("click", () => {
      enterHistory(entry.file, true);
      playFromList(entry);
    });
    item.appendChild(button);
    list.appendChild(item);
  }
  window.qvListShownMs = performance.now() - pageStart;
}

async function playFromList(entry) {
  try {
    await startGame(await gameBytes(entry), entry.file);
  } catch (e) {
    showError(e.message);
    leaveHistory();
  }
}

// ---- Links and history. A game chosen from the list gets an entry in the
// browser's history with the address ?game=FILE (the page's other parameters
// kept), a game of the player's own file one with the list's address: Back
// leaves the game, Forward starts it again when it is the list's, and the
// link opens the page playing it. Leaving a game from the page goes back in
// history too, or, on a page opened at a game's link, takes the link away.
// A page made for one game runs from disk, where it keeps no history.

// The page's address with the game `gameFile` (null: none); the other
// parameters stay as they are written (?touch, not ?touch=).
function addressOf(gameFile) {
  const parts = location.search.slice(1).split("&").filter((part) =>
    part && new URLSearchParams(part).keys().next().value !== "game");
  if (gameFile !== null) parts.push("game=" + encodeURIComponent(gameFile));
  return location.pathname + (parts.length ? "?" + parts.join("&") : "") + location.hash;
}

function linkedGame() { return new URLSearchParams(location.search).get("game"); }

// A game starts: `linked` when it is a game of the list.
function enterHistory(name, linked) {
  if (embedded) return;
  const state = {game: name, entered: true}, address = addressOf(linked ? name : null);
  // A game started while another was loading takes that one's entry.
  if (history.state && history.state.entered) history.replaceState(state, "", address);
  else history.pushState(state, "", address);
}

// The list is back after a game.
function leaveHistory() {
  if (embedded) return;
  if (history.state && history.state.entered) history.back();
  else if (linkedGame() !== null) history.replaceState(null, "", addressOf(null));
}

// The game of the address (?game=FILE), started unless it runs already; the
// list when the address names no game of it. The history has moved already.
function followAddress() {
  const name = linkedGame();
  if (game && game.name === name) return;
  const entry = name === null ? null : games.find((candidate) => candidate.file === name);
  if (entry) return void playFromList(entry);
  leaveGame(false);
  showList();
  if (name !== null) {
    history.replaceState(null, "", addressOf(null));
    showError(`No game ${name} here`);
  }
}

// ---- Keeping the saves, and the site offline.

// Asked once a page session, when a game first saves: that the browser keep
// the page's storage, which it may otherwise clear when the disk runs low.
let storageAsked = false;
function askToKeepStorage() {
  if (storageAsked || !navigator.storage || !navigator.storage.persist) return;
  storageAsked = true;
  navigator.storage.persist().catch(() => {});
}

// The service worker that keeps the site (service_worker.js, written by
// make_site.py). Browsers allow service workers over http(s) only.
function registerServiceWorker() {
  if (embedded || !("serviceWorker" in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register("service_worker.js").catch((error) =>
    console.warn("qvplay: the page will not work offline:", error.message));
}

// ---- The saves file: every game's saved values and quick saves, exported
// for download and imported from the player's file (saves_file.js).

function reportSaves(text, refused = false) {
  const report = $("saves-report");
  report.textContent = text;
  report.classList.toggle("refused", refused);
  report.hidden = !text;
}

const counted = (count, one, many) => `${count} ${count === 1 ? one : many}`;

async function exportSaves() {
  try {
    await Promise.all(closing.values());  // what the games left last saved
    const exported = await savesFile.exportText();
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([exported.text], {type: "application/json"}));
    link.download = savesFile.FILE_NAME;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    reportSaves(`Exported the saved values of ${counted(exported.values, "game", "games")} and ` +
                `${counted(exported.saves, "quick save", "quick saves")} to ${savesFile.FILE_NAME}.`);
  } catch (error) {
    reportSaves(`The saves could not be exported: ${error.message}`, true);
  }
}

async function importSaves(file) {
  if (!file) return;
  try {
    await Promise.all(closing.values());  // a game's last write would come after the file's
    const imported = await savesFile.importFile(file);
    askToKeepStorage();
    reportSaves(`Imported the saved values of ${counted(imported.values, "game", "games")} and ` +
                `${counted(imported.saves, "quick save", "quick saves")} from ${file.name}.`);
  } catch (error) {
    reportSaves(`${file.name} was not imported: ${error.message}.`, true);
  }
}

// ---- The keyboard: the handheld's buttons and the page's own keys.

window.addEventListener("keydown", (event) => {
  if (!game || !game.running) return;
  if (comfortKey(event)) return;
  if (event.code === "Escape") return void leaveGame();
  if (event.code === "KeyP") return void setPaused(!game.paused);
  const button = controller.buttonOfKey(event.code);
  if (!button) return;
  event.preventDefault();
  if (!event.repeat) controller.press(BITS[button], "keyBits");
});
window.addEventListener("keyup", (event) => {
  const button = controller.buttonOfKey(event.code);
  if (button) controller.release(BITS[button], "keyBits");
});
window.addEventListener("blur", () => controller.releaseAll());

// Browsers start sound only after a gesture of the user.
for (const kind of ["pointerdown", "keydown", "touchstart"])
  window.addEventListener(kind, () => {
    sound.start();
    if (!game || !game.paused) sound.resume();
  }, {capture: true});

function setUpPage() {
  context2d = $("screen").getContext("2d");
  image = context2d.createImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
  if (embedded) document.body.classList.add("embedded");
  $("back").addEventListener("click", () => leaveGame());
  window.addEventListener("popstate", followAddress);
  $("export").addEventListener("click", exportSaves);
  $("import").addEventListener("change", (event) => {
    importSaves(event.target.files[0]);
    event.target.value = "";
  });
  $("cancel").addEventListener("click", () => leaveGame());
  $("file").addEventListener("change", (event) => {
    openFile(event.target.files[0]);
    event.target.value = "";  // the same file picked again starts again
  });
  const drop = $("drop");
  drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    openFile(event.dataTransfer.files[0]);
  });
  // A hidden page pauses (the values are kept as the game saves them); shown
  // again, it goes on unless the player had paused it.
  let pausedForHidden = false;
  document.addEventListener("visibilitychange", () => {
    if (!game || !game.running) return;
    if (document.hidden) {
      pausedForHidden = !game.paused;
      setPaused(true);
    } else if (pausedForHidden) {
      pausedForHidden = false;
      setPaused(false);
    }
  });
  layout.setUp();
  setUpTouch($("touch"), params.has("touch"));
  setUpComforts();
}

// ---- The desktop's comforts: the sound's volume, the LCD look, quick save
// and load, the screenshot, short notices over the picture, and the keys
// dialog.

const NOTICE_MS = 2000;
// As on the desktop, a quick load shows its progress once it takes long
// enough to be noticed.
const QUICK_LOAD_PROGRESS_AFTER_MS = 500;

let noticeTimer = 0;
function notice(text) {
  const shown = $("notice");
  shown.textContent = text;
  shown.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { shown.hidden = true; }, NOTICE_MS);
}

function showSound() {
  $("mute").textContent = settings.muted ? "Unmute" : "Mute";
  $("mute").setAttribute("aria-pressed", String(settings.muted));
  $("volume").value = String(settings.volume);
  sound.setVolume(settings.volume, settings.muted);
}

// The desktop's M, minus and plus: mute toggled, or the volume `steps` of
// 10 % up or down (which also turns the sound on).
function changeSound(mute, steps) {
  const volume = Math.min(100, Math.max(0, settings.volume + 10 * steps));
  settings.setSound(volume, steps !== 0 ? false : mute ? !settings.muted : settings.muted);
  showSound();
  notice(settings.muted ? "Sound off: M turns it on" : `Volume ${settings.volume} %`);
}

// The LCD button's words for each level, as the desktop's F4 says them.
const LCD_SAID = {
  off: "LCD look off: each frame exactly", soft: "LCD look soft: segments fade, with a shadow",
  strong: "LCD look strong: slow segments, a deeper shadow",
};
function nextLcdLevel(level) { return LCD_LEVELS[(LCD_LEVELS.indexOf(level) + 1) % LCD_LEVELS.length]; }

function showLcd() {
  const button = $("lcd"), level = settings.lcd.level;
  button.dataset.level = level;
  button.setAttribute("aria-pressed", String(level !== "off"));
  button.title = `${LCD_SAID[level]}. Click for ${nextLcdLevel(level)}`;
  $("lcd-contrast").value = String(settings.lcd.contrast);
  $("lcd-unlit").value = settings.lcd.unlit;
}

// Changes parts of the LCD look (settings.setLcd's) for the game from its
// next frame on, and for the games after it.
function changeLcd(changes) {
  settings.setLcd(changes);
  showLcd();
  if (game) game.runner.request({type: "look", word: settings.lcdWord()}).catch(() => {});
}

// The running game's quick save, kept under its file name; the save's text,
// or "" when there is none.
async function quickSave() {
  const current = game;
  if (!current || !current.running || current.quickLoading) return "";
  let saved;
  try {
    saved = await current.runner.request({type: "quickSave"});
  } catch (error) {
    if (!(error instanceof GameEnded)) throw error;
    return "";
  }
  if (!saved.ok) {
    if (game === current) notice("No quick save: " + saved.why);
    return "";
  }
  const written = await saveStore.keep(current.name, saved.text);
  if (written) askToKeepStorage();
  if (game === current)
    notice(written ? `Quick save at ${Math.floor(saved.ticks / 60)} s (F7 loads it)`
                   : "Quick save failed: the browser did not keep it");
  return written ? saved.text : "";
}

function showQuickLoadProgress(done, total) {
  $("quick-loading-text").textContent = `Loading the quick save: ${total ? Math.floor((100 * done) / total) : 100} %`;
}

// Plays the game's quick save again to its tick, the game paused
// meanwhile (no ticks go to a worker that waits for an answer); the notice
// says how it went, in the desktop's words. `cancelAtOnce`: the tests' way
// to give the load up before it can end.
async function quickLoad(cancelAtOnce = false) {
  const current = game;
  if (!current || !current.running || current.quickLoading) return;
  current.quickLoading = true;
  const text = await saveStore.load(current.name);
  if (text === null) {
    current.quickLoading = false;
    if (game === current) notice("No quick save for this game yet (F5 saves)");
    return;
  }
  sound.clear();
  showQuickLoadProgress(0, 1);
  const progress = setTimeout(() => { if (game === current) $("quick-loading").hidden = false; },
                              QUICK_LOAD_PROGRESS_AFTER_MS);
  let answer = null;
  try {
    const asked = current.runner.request({type: "quickLoad", text});
    if (cancelAtOnce) current.runner.signal({type: "cancelLoad"});
    answer = await asked;
  } catch (error) {
    if (!(error instanceof GameEnded)) throw error;
  } finally {
    clearTimeout(progress);
    current.quickLoading = false;
    current.lastFrameTime = null;  // the time the load took is not made up
    if (game === current) $("quick-loading").hidden = true;
  }
  if (!answer || game !== current) return;
  if (answer.frame) showFrame(answer.frame);
  if (answer.ok) {
    carried = answer.carried;
    current.ticks = answer.ticks;
    notice(`Quick save loaded: ${Math.floor(answer.ticks / 60)} s into the game`);
  } else if (answer.cancelled) {
    notice("Quick load cancelled: the game goes on");
  } else {
    // Refused before it began (its own words), or failed on the way.
    notice(answer.frame ? "The quick save could not be loaded: " + answer.why : answer.why);
  }
}

function cancelQuickLoad() {
  if (game && game.quickLoading) game.runner.signal({type: "cancelLoad"});
}

// The screen as the desktop names its screenshots (DATE_TIME.png), after the
// game's title.
function screenshotName(title, date = new Date()) {
  const two = (number) => String(number).padStart(2, "0");
  return `${title}_${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}_` +
         `${two(date.getHours())}-${two(date.getMinutes())}-${two(date.getSeconds())}.png`;
}

// The canvas's pixels, 480 × 272 whatever size it shows at, as a PNG download.
function saveScreenshot() {
  if (!game || !game.running) return;
  const name = screenshotName(titleOf(game.name));
  $("screen").toBlob((blob) => {
    if (!blob) return void notice("Cannot make " + name);
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    notice("Screenshot saved as " + name);
  }, "image/png");
}

// The page's keys for these (as the desktop's); true when `event` was one of
// them, or came while the keys dialog or a quick load has the keyboard.
const COMFORT_KEYS = {
  KeyM: () => changeSound(true, 0),
  Minus: () => changeSound(false, -1), NumpadSubtract: () => changeSound(false, -1),
  Equal: () => changeSound(false, 1), NumpadAdd: () => changeSound(false, 1),
  F5: quickSave, F7: () => quickLoad(), F12: saveScreenshot,
};
function comfortKey(event) {
  if ($("keys-dialog").open) return true;
  const action = event.ctrlKey || event.metaKey || event.altKey ? null : COMFORT_KEYS[event.code];
  if (game.quickLoading) {
    if (event.code === "Escape") cancelQuickLoad();  // as the desktop's Escape: the game goes on
    if (action) event.preventDefault();
    return true;
  }
  if (!action) return false;
  event.preventDefault();  // F5 would reload the page, F7 turn on caret browsing
  if (!event.repeat) action();
  return true;
}

// The keys dialog: the game paused while it is open; a click on a button's
// key waits for the key to give it.
let keyAwaited = null;   // the button whose new key the dialog waits for
let pausedForKeys = false;

function showKeys(warning = "") {
  const table = $("keys-table");
  table.replaceChildren();
  for (const [button, label] of BUTTON_LABELS) {
    const row = table.insertRow();
    const name = document.createElement("th");
    name.textContent = label;
    row.appendChild(name);
    const choose = document.createElement("button");
    choose.type = "button";
    choose.dataset.button = button;
    choose.textContent = keyAwaited === button ? "Press a key…" : settings.bindings[button].map(keyLabel).join(" / ");
    choose.classList.toggle("waiting", keyAwaited === button);
    choose.addEventListener("click", () => {
      keyAwaited = button;
      showKeys();
    });
    row.insertCell().appendChild(choose);
  }
  $("keys-warning").textContent = warning;
  document.querySelector("#bar .help.keys").textContent = settings.keysHelp();
}

function useKeys() {
  controller.setKeys(settings.keyMap());
  showKeys();
}

function openKeysDialog() {
  pausedForKeys = Boolean(game && game.running && !game.paused);
  if (pausedForKeys) setPaused(true);
  keyAwaited = null;
  showKeys();
  $("keys-dialog").showModal();
}

function setUpKeysDialog() {
  const dialog = $("keys-dialog");
  // Taken before anything else hears it: the clicked key's button, drawn
  // again, no longer has the focus.
  window.addEventListener("keydown", (event) => {
    if (!keyAwaited || !dialog.open) return;
    event.preventDefault();
    event.stopPropagation();
    const button = keyAwaited;
    keyAwaited = null;
    if (event.code === "Escape") return void showKeys();  // the key stays as it was
    const refused = settings.bindKey(button, event.code);
    controller.setKeys(settings.keyMap());
    showKeys(refused);
  }, {capture: true});
  // Escape while a key is awaited gives up the wait, not the dialog.
  dialog.addEventListener("cancel", (event) => { if (keyAwaited) event.preventDefault(); });
  dialog.addEventListener("close", () => {
    keyAwaited = null;
    if (pausedForKeys) setPaused(false);
    pausedForKeys = false;
  });
  $("keys-reset").addEventListener("click", () => {
    settings.resetKeys();
    keyAwaited = null;
    useKeys();
  });
  $("keys-close").addEventListener("click", () => dialog.close());
}

function setUpComforts() {
  settings.read();
  showSound();  // before any sound: a muted player hears none
  showLcd();
  useKeys();
  setUpKeysDialog();
  // The bar's buttons let the keyboard go back to the game once clicked.
  const clicked = (id, action) => $(id).addEventListener("click", (event) => {
    event.currentTarget.blur();
    action();
  });
  clicked("mute", () => changeSound(true, 0));
  clicked("quick-save", quickSave);
  clicked("quick-load", () => quickLoad());
  clicked("screenshot", saveScreenshot);
  clicked("keys", openKeysDialog);
  clicked("debug", () => debugView.toggle());
  $("quick-loading-cancel").addEventListener("click", cancelQuickLoad);
  $("volume").addEventListener("input", (event) => {
    settings.setSound(Number(event.target.value), false);
    showSound();
    notice(`Volume ${settings.volume} %`);
  });
  clicked("lcd", () => {
    changeLcd({level: nextLcdLevel(settings.lcd.level)});
    // Off with a contrast or unlit segments chosen: those still act.
    const stillActing = settings.lcd.level === "off" && (settings.lcd.contrast !== 100 || settings.lcd.unlit === "on");
    const said = stillActing ? "LCD look off: no fading or shadow; the contrast and unlit segments as set"
                             : LCD_SAID[settings.lcd.level];
    notice(`${said} (click: ${nextLcdLevel(settings.lcd.level)})`);
  });
  // The choice lets the keyboard go back to the game once made.
  $("lcd-unlit").addEventListener("change", (event) => {
    event.currentTarget.blur();
    changeLcd({unlit: event.currentTarget.value});
  });
  $("lcd-contrast").addEventListener("input", (event) => {
    changeLcd({contrast: Number(event.target.value)});
    notice(`LCD contrast ${settings.lcd.contrast} %`);
  });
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

const RUN_CHUNK = 120;  // ticks a request in the tests' runs

window.qvtest = {
  ready: null,
  // Starts a game: from `url`, or the list's game of that file name.
  async start(name, url) {
    const entry = games.find((candidate) => candidate.file === name);
    return startGame(url ? await fetchBytes(url) : await gameBytes(entry), name);
  },
  async startBytes(name, bytes) { return startGame(new Uint8Array(bytes), name); },
  // Runs ticks up to `last` with the buttons of `input` (a headless input
  // file), every tick drawn with `drawEvery` (as the native player's
  // --draw-every-tick); returns the canvas's pixels.
  async run(last, input = "", {sound = null, drawEvery = false} = {}) {
    const steps = parseInput(input);
    let ticks = game && game.running ? game.ticks || 0 : 0;
    while (game && game.running && ticks < last) {
      const buttons = [];
      for (let next = ticks + 1; next <= last && buttons.length < RUN_CHUNK; ++next) {
        let bits = 0;
        for (const step of steps) if (step.tick <= next) bits = step.bits;
        buttons.push(bits);
      }
      const answer = await runTicks(buttons, {drawEvery});
      if (!answer) break;
      if (sound) sound.push(answer.sound);
      ticks = game ? (game.ticks = answer.ticks) : ticks;
      if (answer.ran < buttons.length) break;
    }
    return Array.from(context2d.getImageData(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).data);
  },
  // The same run's sound: every tick's mixed values (stereo, 16-bit), as the
  // bytes of a little-endian file, in base64.
  async runSound(last, input = "") {
    const blocks = [];
    await this.run(last, input, {sound: blocks});
    const all = new Int16Array(blocks.reduce((n, block) => n + block.length, 0));
    let at = 0;
    for (const block of blocks) all.set(block, (at += block.length) - block.length);
    let text = "";
    const bytes = new Uint8Array(all.buffer);
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  },
  // One tick with the buttons the player gives now (keys, touch, pads, taps);
  // the buttons the game saw.
  async step() {
    const answer = await runTicks([controller.takeForTick()]);
    if (answer && game) game.ticks = answer.ticks;
    return answer ? answer.lastButtons : 0;
  },
  // Ticks a second flat out, every tick drawn, `perRequest` ticks asked of
  // the worker at a time and the last of them shown on the canvas.
  async ticksPerSecond(count, perRequest = 60, drawEvery = true) {
    const began = performance.now();
    let ran = 0;
    while (ran < count && game && game.running) {
      const buttons = new Array(Math.min(perRequest, count - ran)).fill(controller.held());
      const answer = await runTicks(buttons, {drawEvery});
      if (!answer) break;
      ran += answer.ran;
      game.ticks = answer.ticks;
    }
    return ran / ((performance.now() - began) / 1000);
  },
  async screenHash() {
    const answer = await runTicks([], {hash: true});
    return answer ? answer.hash : "";
  },
  async end() {
    const name = game && game.name;
    leaveGame();
    if (name) await closing.get(name);
  },
  // The value record the page keeps for a game.
  async values(name) { return Array.from((await valueStore.load(name)) || []); },
  playing: () => game !== null && game.running,
  // The buttons newly pressed in the game's ticks as played in real time,
  // since the last call.
  pressedSince() {
    const bits = game ? game.pressedSeen : 0;
    if (game) game.pressedSeen = 0;
    return bits;
  },
  error: () => ($("error").hidden ? "" : $("error").textContent),
};

// The tests' hooks for the comforts.
Object.assign(window.qvtest, {
  quickSave,
  // A quick load (given up at once with `cancel`); the notice it leaves.
  async quickLoad(cancel = false) {
    await quickLoad(cancel);
    return $("notice").hidden ? "" : $("notice").textContent;
  },
  notice: () => ($("notice").hidden ? "" : $("notice").textContent),
  sound: () => ({volume: settings.volume, muted: settings.muted, level: sound.level,
                 gain: sound.gain ? sound.gain.gain.value : null}),
  ticks: () => (game && game.ticks) || 0,
});

setUpPage();
compiled = compileModule();
window.qvtest.ready = showGames().then(() => compiled).then(() => {
  requestAnimationFrame(frame);
  if (!embedded && linkedGame() !== null) followAddress();
  registerServiceWorker();
  return true;
});
