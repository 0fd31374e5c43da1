// The sound's worklet, on the audio thread: each tick's 735 stereo frames
// (16-bit, as the mixer makes them) in a short queue that it drains; an empty
// queue plays silence and a full one drops its oldest block, so what plays
// is never old sound. Started from a Blob URL of its text (sound.js).
"use strict";

// Four ticks: room for the frames that arrive two or three ticks at a time
// when the page's frames come late, and no more.
const QUEUE_LIMIT = 4 * 735;

class QvplaySound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];  // {values, at}: stereo 16-bit blocks, `at` frames already played
    this.queued = 0;  // frames waiting
    this.port.onmessage = (event) => {
      if (event.data === "clear") {
        this.queue = [];
        this.queued = 0;
        return;
      }
      const values = event.data;
      this.queue.push({values, at: 0});
      this.queued += values.length / 2;
      while (this.queued > QUEUE_LIMIT && this.queue.length > 1) {
        const dropped = this.queue.shift();
        this.queued -= dropped.values.length / 2 - dropped.at;
      }
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    left.fill(0);
    right.fill(0);
    let i = 0;
    while (i < left.length && this.queue.length) {
      const block = this.queue[0];
      const frames = Math.min(block.values.length / 2 - block.at, left.length - i);
      for (let k = 0; k < frames; ++k) {
        left[i + k] = block.values[2 * (block.at + k)] / 32768;
        right[i + k] = block.values[2 * (block.at + k) + 1] / 32768;
      }
      i += frames;
      block.at += frames;
      this.queued -= frames;
      if (block.at * 2 === block.values.length) this.queue.shift();
    }
    return true;
  }
}

registerProcessor("qvplay-sound", QvplaySound);
