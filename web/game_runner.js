// The page's side of a game's worker (game_worker.js): requests answered in
// order, and a watch on the answers. A worker that leaves a request
// unanswered for GIVE_UP_MS, telling nothing of its progress meanwhile, is
// ended: its game is stuck where nothing in it can stop it (a finaliser that
// loops, a pattern match that runs for ever). Ending it also gives its memory
// back: each game has a worker of its own.
"use strict";

// The desktop's guard gives up on a script call after 8 s; the host stops
// Lua code itself at 5 s, so a game still silent at 8 s is stuck in C.
const GIVE_UP_MS = 8000;
const WATCH_EVERY_MS = 250;
const STOPPED_REASON = "It ran for more than 5 seconds without returning, so it was ended. Its saved values are kept.";

let workerSourceUrl = null;

class GameEnded extends Error {
  constructor(reason, why) {
    super(why || reason);
    this.reason = reason;  // "stopped", "failed" or "ended"
  }
}

class GameRunner {
  // `module`: the page's compiled WebAssembly.Module. `onValues(bytes)`:
  // each change of the value record, as the game makes it. `onProgress(done,
  // total)`: how far a ROM's reading or a quick load is.
  constructor(module, {onValues, onProgress = () => {}}) {
    if (!workerSourceUrl)
      workerSourceUrl = URL.createObjectURL(new Blob([OFFTHREAD_SOURCES.worker], {type: "text/javascript"}));
    this.worker = new Worker(workerSourceUrl);
    this.pending = [];  // {resolve, reject}, in the order asked
    this.heardAt = performance.now();  // the last sign of life while a request waits
    this.ended = null;  // why the worker was ended, once it is
    this.onEnded = null;  // called with the GameEnded when the watch or a failure ends it
    this.worker.onmessage = (event) => {
      const answer = event.data;
      this.heardAt = performance.now();
      if (answer.type === "values") return void onValues(answer.bytes);
      if (answer.type === "progress") return void onProgress(answer.done, answer.total);
      const request = this.pending.shift();
      if (!request) return;
      if (answer.type === "failed") {
        request.reject(new GameEnded("failed", answer.why));
        this.end("failed", answer.why);
      } else {
        request.resolve(answer);
      }
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.end("failed", event.message || "the game's worker failed");
    };
    this.watch = setInterval(() => {
      if (this.pending.length && performance.now() - this.heardAt > GIVE_UP_MS) this.end("stopped", STOPPED_REASON);
    }, WATCH_EVERY_MS);
    this.ready = this.request({type: "load", module});
  }

  // True while a request waits for its answer.
  get busy() { return this.pending.length > 0; }

  // Sends a request; its answer, or a GameEnded when the worker is ended
  // before it answers.
  request(message, transfer = []) {
    if (this.ended) return Promise.reject(this.ended);
    if (!this.pending.length) this.heardAt = performance.now();
    return new Promise((resolve, reject) => {
      this.pending.push({resolve, reject});
      this.worker.postMessage(message, transfer);
    });
  }

  // A message that gets no answer ("cancelLoad").
  signal(message) {
    if (!this.ended) this.worker.postMessage(message);
  }

  // Ends the worker and, with it, its game and memory. `reason`: "stopped"
  // (no answer in time), "failed" (the module failed; `why`), or "ended"
  // (the page had done with it).
  end(reason = "ended", why = "") {
    if (this.ended) return;
    this.ended = new GameEnded(reason, why);
    clearInterval(this.watch);
    this.worker.terminate();
    for (const request of this.pending.splice(0)) request.reject(this.ended);
    if (reason !== "ended" && this.onEnded) this.onEnded(this.ended);
  }
}
