// The game's worker: owns the module (game.cpp) and the one game it runs, and
// answers the page's requests (game_runner.js) in order. A game that loops
// where nothing can stop it freezes only this worker, which the page then
// ends. Started from a Blob URL of its text with the module's glue before it
// (make_site.py), so it loads nothing by URL and runs from any host or file.
"use strict";

let core = null;  // the module, once "load" has made it
let lastValues = null;  // the value record as last handed to the page

// Every change of the value record goes to the page at once: if this worker
// is ended while the game runs on, the page has what it saved.
function handOnValues(bytes) {
  if (lastValues && lastValues.length === bytes.length && lastValues.every((byte, i) => byte === bytes[i])) return;
  lastValues = bytes;
  postMessage({type: "values", bytes: bytes.slice()});
}

function buttonBits() {
  const bits = {};
  for (const name of core.UTF8ToString(core._qv_button_names()).split(" "))
    bits[name] = core.ccall("qv_button_bit", "number", ["string"], [name]);
  return bits;
}

function carried() {
  return new Uint32Array(core.HEAPU32.buffer, core._qv_carried(), 6).slice();
}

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
    });
    return {type: "ready", buttons: buttonBits()};
  },

  // The ROM's bytes (transferred), its file name, the value record the page
  // kept for it (or null) and the carried state of the last game played.
  start({name, rom, values, carried: words}) {
    const bytes = new Uint8Array(rom);
    const buffer = core._qv_rom_buffer(bytes.length);
    if (!buffer) return {type: "started", ok: false, why: "not enough memory for it"};
    core.HEAPU8.set(bytes, buffer);
    const record = new Uint8Array(core.HEAPU8.buffer, core._qv_values(), core._qv_values_size());
    record.fill(0);
    if (values && values.length === record.length) record.set(values);
    lastValues = record.slice();
    if (words) {
      new Uint32Array(core.HEAPU32.buffer, core._qv_carried(), 6).set(words);
      core._qv_put_carried();
    }
    if (core.ccall("qv_start", "number", ["string"], [name]) !== 0) {
      const why = core.UTF8ToString(core._qv_message());
      core._qv_end();
      return {type: "started", ok: false, why};
    }
    return {type: "started", ok: true};
  },

  // Ticks, one for each entry of `buttons` (the handheld's bits held in it),
  // the last drawn (every one with `drawEvery`); stops early when the game
  // ends. Answers with the last frame in RGBA and the ticks' sound, both
  // transferred.
  tick({buttons, drawEvery = false, hash = false}) {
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
    const rgba = core._qv_frame();
    const frame = core.HEAPU8.slice(rgba, rgba + 480 * 272 * 4).buffer;
    const answer = {
      type: "ticked", status, ran, ticks: Number(core._qv_ticks()), lastButtons: core._qv_last_buttons(), pressed,
      error, carried: carried(), frame, sound: sound.subarray(0, ran * soundValues),
    };
    if (hash) answer.hash = core.UTF8ToString(core._qv_screen_hash());
    return answer;
  },

  // The game's end: its finalisers run, and may save values (handed on as
  // they are).
  end() {
    core._qv_end();
    return {type: "ended"};
  },
};

// A request that throws (the module ran out of memory, or trapped) leaves the
// module unusable: the page hears why and ends this worker.
onmessage = async (event) => {
  let answer;
  try {
    answer = await requests[event.data.type](event.data);
  } catch (error) {
    answer = {type: "failed", why: String(error && error.message || error)};
  }
  const transfer = [];
  if (answer.frame) transfer.push(answer.frame);
  if (answer.sound) transfer.push(answer.sound.buffer);
  postMessage(answer, transfer);
};
