// The page's sound: an AudioContext at the mixer's 44100 Hz whose worklet
// (sound_worklet.js) plays the ticks' sound as the game's worker sends it,
// through a gain at the player's volume. Browsers start sound only after a
// gesture of the user.
"use strict";

const sound = {
  context: null,
  node: null,  // the worklet's node, once its module is loaded
  gain: null,  // between the worklet and the speakers: the volume, 0 when muted
  level: 1,    // the gain's value, kept from before the context exists

  start() {
    if (this.context) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || !window.AudioWorkletNode) return;
    try {
      this.context = new Context({sampleRate: 44100});
    } catch (e) {
      this.context = new Context();
    }
    this.gain = this.context.createGain();
    this.gain.gain.value = this.level;
    this.gain.connect(this.context.destination);
    const url = URL.createObjectURL(new Blob([OFFTHREAD_SOURCES.sound], {type: "text/javascript"}));
    this.context.audioWorklet.addModule(url).then(() => {
      this.node = new AudioWorkletNode(this.context, "qvplay-sound", {numberOfInputs: 0, outputChannelCount: [2]});
      this.node.connect(this.gain);
    }).catch((error) => console.error("qvplay: no sound:", error));
  },
  // The player's volume in percent, as the desktop scales its samples
  // (value × volume / 100); silence when `muted`.
  setVolume(volume, muted) {
    this.level = muted ? 0 : volume / 100;
    if (this.gain) this.gain.gain.value = this.level;
  },
  // Ticks' sound (stereo 16-bit values), handed over to the audio thread.
  play(values) {
    if (!this.node || this.context.state !== "running" || values.length === 0) return;
    this.node.port.postMessage(values, [values.buffer]);
  },
  clear() { if (this.node) this.node.port.postMessage("clear"); },
  suspend() { if (this.context) this.context.suspend(); },
  resume() { if (this.context && this.context.state === "suspended") this.context.resume(); },
};
