// The game's worker: owns the module (game.cpp) and the one game it plays,
// and answers the page's requests (game_runner.js) in order. A game that
// loops where nothing can stop it freezes only this worker, which the page
// then ends; the worker's memory goes with it. Started from a Blob URL of its
// text with the module's glue before it (offthread.js, made by make_site.py),
// so it loads nothing by URL and runs from any host or from disk.
"use strict";

let core = null;          // the module, once "load" has made it
let lastValues = null;    // the value record as last handed to the page
let loading = false;      // a quick load plays the saved game again
let cancelLoad = false;   // the page asked to give the load up

// Every change of the value record goes to the page at once: if this worker
// is ended while the game plays on, the page has what it saved. While a
// quick load plays the saved game again, its values are not the player's yet.
function handOnValues(bytes) {
  if (loading) return;
  if (lastValues && lastValues.length === bytes.length && lastValues.every((byte, i) => byte === bytes[i])) return;
  lastValues = bytes.slice();
  postMessage({type: "values", bytes: bytes.slice()});
}
function valueRecord() { return core.HEAPU8.slice(core._qv_values(), core._qv_values() + core._qv_values_size()); }

function buttonBits() {
  const bits = {};
  for (const name of core.UTF8ToString(core._qv_button_names()).split(" "))
    bits[name] = core.ccall("qv_button_bit", "number", ["string"], [name]);
  return bits;
}

function carried() { return new Uint32Array(core.HEAPU32.buffer, core._qv_carried(), 6).slice(); }

function frame() {
  const rgba = core._qv_frame();
  return core.HEAPU8.slice(rgba, rgba + 480 * 272 * 4).buffer;
}

function message() { return core.UTF8ToString(core._qv_message()); }

const requests = {
  // The page's compiled WebAssembly.Module, instantiated here: nothing is
  // fetched or compiled again.
  async load({module}) {
    core = await createQvplay({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(module, imports).then((instance) => done(instance, module));
        return {};
      },
      onValues: handOnValues,
      onProgress: (done, total) => postMessage({type: "progress", done, total}),
    });
    return {type: "ready", buttons: buttonBits()};
  },

  // The ROM file's bytes (transferred) and its file name: read and opened,
  // with progress told on the way for a big one.
  open({name, rom}) {
    const bytes = new Uint8Array(rom);
    const buffer = core._qv_rom_buffer(bytes.length);
    if (!buffer) return {type: "opened", ok: false, why: "not enough memory for it"};
    core.HEAPU8.set(bytes, buffer);
    const ok = core.ccall("qv_open", "number", ["string"], [name]) === 0;
    return {type: "opened", ok, why: ok ? "" : message()};
  },

  // Starts the opened game with the value record the page kept for it (or
  // null) and the carried state of the last game played on the page.
  start({values, carried: words}) {
    const record = new Uint8Array(core.HEAPU8.buffer, core._qv_values(), core._qv_values_size());
    record.fill(0);
    if (values && values.length === record.length) record.set(values);
    lastValues = record.slice();
    if (words) {
      new Uint32Array(core.HEAPU32.buffer, core._qv_carried(), 6).set(words);
      core._qv_put_carried();
    }
    const ok = core._qv_start() === 0;
    return {type: "started", ok, why: ok ? "" : message()};
  },

  // The LCD look, as lcd_look_parse's word: from the next frame drawn on.
  look({word}) {
    const ok = core.ccall("qv_set_look", "number", ["string"], [word]) === 0;
    return {type: "look", ok, why: ok ? "" : message()};
  },

  // Ticks, one for each entry of `buttons` (the handheld's bits held in it),
  // the last drawn (every one with `drawEvery`); stops early when the game
  // ends. Answers with the last frame in RGBA and the ticks' sound, both
  // transferred, and the time the ticks took; with `debug` (the page's frames
  // and ticks a second), the debug overlay's lines too.
  tick({buttons, drawEvery = false, hash = false, debug = null}) {
    const began = performance.now();
    const soundValues = core._qv_sound_values();
    const sound = new Int16Array(buttons.length * soundValues);
    let status = 0, ran = 0, pressed = 0, error = null;
    while (ran < buttons.length) {
      core._qv_set_buttons(buttons[ran]);
      status = core._qv_tick(drawEvery || ran === buttons.length - 1 ? 1 : 0);
      if (status === 2 || status < 0) break;
      sound.set(new Int16Array(core.HEAP16.buffer, core._qv_sound(), soundValues), ran * soundValues);
      pressed |= core._qv_last_pressed();
      const text = core._qv_new_error();
      if (text) error = core.UTF8ToString(text);
      ++ran;
      if (status !== 0) break;
    }
    const answer = {
      type: "ticked", status, ran, ticks: core._qv_ticks(), lastButtons: core._qv_last_buttons(), pressed,
      error, carried: carried(), sound: sound.subarray(0, ran * soundValues), busyMs: performance.now() - began,
    };
    if (ran > 0) answer.frame = frame();
    if (hash) answer.hash = core.UTF8ToString(core._qv_screen_hash());
    if (debug) answer.debug = core.UTF8ToString(core._qv_debug_lines(debug.frames, debug.ticks));
    return answer;
  },

  // The quick save's text: the game's log, in the desktop's format.
  quickSave() {
    const text = core._qv_quick_save();
    return text ? {type: "saved", ok: true, text: core.UTF8ToString(text), ticks: core._qv_ticks()}
                : {type: "saved", ok: false, why: message()};
  },

  // Loads a quick save: the saved game played again to its tick a second's
  // worth of ticks at a time, progress told between them, until it is there
  // or the page gives it up ("cancelLoad"); the running game waits set aside
  // meanwhile and comes back if the load does not finish.
  async quickLoad({text}) {
    if (core.ccall("qv_load_begin", "number", ["string"], [text]) !== 0)
      return {type: "loaded", ok: false, why: message()};
    loading = true;
    cancelLoad = false;
    const target = core._qv_load_target();
    let result = 0;
    try {
      while ((result = core._qv_load_steps(60)) === 0) {
        postMessage({type: "progress", done: core._qv_ticks(), total: target});
        await new Promise((resolve) => setTimeout(resolve, 0));  // hears "cancelLoad"
        if (cancelLoad) {
          core._qv_load_cancel();
          return {type: "loaded", ok: false, why: "", cancelled: true, frame: frame()};
        }
      }
    } finally {
      loading = false;
    }
    handOnValues(valueRecord());
    if (result < 0) return {type: "loaded", ok: false, why: message(), frame: frame()};
    return {type: "loaded", ok: true, ticks: core._qv_ticks(), carried: carried(), frame: frame()};
  },

  // The game's end: its finalisers run, and may save values (handed on as
  // they are).
  end() {
    core._qv_end();
    return {type: "ended"};
  },
};

// Signals need no answer and may come while a request waits ("cancelLoad").
const signals = {cancelLoad() { cancelLoad = true; }};

// A request that throws (the module ran out of memory, or trapped) leaves the
// module unusable: the page hears why and ends this worker.
async function answerRequest(request) {
  let answer;
  try {
    answer = await requests[request.type](request);
  } catch (error) {
    answer = {type: "failed", why: String(error && error.message || error)};
  }
  const transfer = [];
  if (answer.frame) transfer.push(answer.frame);
  if (answer.sound) transfer.push(answer.sound.buffer);
  postMessage(answer, transfer);
}

// Requests run one after another: one that comes while a quick load waits
// between its steps (the page leaving the game: "end") waits for it.
let answering = Promise.resolve();
onmessage = (event) => {
  if (signals[event.data.type]) return void signals[event.data.type]();
  answering = answering.then(() => answerRequest(event.data));
};
