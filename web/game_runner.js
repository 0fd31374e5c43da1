// The page's side of a game's worker (game_worker.js): requests answered in
// order, and a watch on the answers. A worker that leaves a request
// unanswered for GIVE_UP_MS is ended: its game is stuck where nothing in it
// can stop it (a finaliser that loops, a pattern match that runs for ever).
"use strict";

// The desktop's guard gives up on a script call after 8 s; the host stops
// Lua code itself at 5 s, so a game still silent at 8 s is stuck in C.
const GIVE_UP_MS = 8000;
const WATCH_EVERY_MS = 250;

let workerSourceUrl = null;

class GameRunner {
  // `module`: the page's compiled WebAssembly.Module. `onValues(bytes)`:
  // each change of the value record, as the game makes it.
  constructor(module, onValues) {
    if (!workerSourceUrl)
      workerSourceUrl = URL.createObjectURL(new Blob([OFFTHREAD_SOURCES.worker], {type: "text/javascript"}));
    this.worker = new Worker(workerSourceUrl);
    this.pending = [];  // {resolve, reject}, in the order asked
    this.answeredAt = performance.now();  // when the oldest pending request started to run
    this.ended = null;  // why the worker was ended, once it is
    this.onEnded = null;  // called with the reason when the watch or a failure ends it
    this.worker.onmessage = (event) => {
      const answer = event.data;
      if (answer.type === "values") return void onValues(answer.bytes);
      const request = this.pending.shift();
      this.answeredAt = performance.now();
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
      if (this.pending.length && this.waitedMs() > GIVE_UP_MS) this.end("stopped");
    }, WATCH_EVERY_MS);
    this.ready = this.request({type: "load", module});
  }

  // How long the worker has been busy with its oldest request (0 when idle).
  waitedMs() { return this.pending.length ? performance.now() - this.answeredAt : 0; }

  // Sends a request; its answer, or a GameEnded when the worker is ended
  // before it answers.
  request(message, transfer = []) {
    if (this.ended) return Promise.reject(this.ended);
    if (!this.pending.length) this.answeredAt = performance.now();
    return new Promise((resolve, reject) => {
      this.pending.push({resolve, reject});
      this.worker.postMessage(message, transfer);
    });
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

class GameEnded extends Error {
  constructor(reason, why) {
    super(why || reason);
    this.reason = reason;
  }
}
