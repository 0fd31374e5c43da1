// The games' saved values on the page: one 777-byte record per game, kept in
// IndexedDB under the game's file name, written as soon as the game's worker
// hands on a change.
"use strict";

const valueStore = {
  database: null,
  // By game: the newest record not yet written, and the promise of the
  // writes so far. A game that saves every tick costs one write at a time.
  writes: new Map(),

  open() {
    if (!this.database)
      this.database = new Promise((resolve, reject) => {
        const request = indexedDB.open("qvplay", 2);
        request.onupgradeneeded = () => {
          const database = request.result;
          for (const store of ["values", "saves"])
            if (!database.objectStoreNames.contains(store)) database.createObjectStore(store);
        };
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
    return this.database;
  },

  async load(name) {
    await this.written(name);
    const db = await this.open();
    return new Promise((resolve) => {
      const request = db.transaction("values").objectStore("values").get(name);
      request.onsuccess = () => resolve(request.result ? new Uint8Array(request.result) : null);
      request.onerror = () => resolve(null);
    });
  },

  async write(name, bytes) {
    const db = await this.open();
    return new Promise((resolve) => {
      const transaction = db.transaction("values", "readwrite");
      transaction.objectStore("values").put(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length), name);
      transaction.oncomplete = () => resolve(true);
      transaction.onerror = () => resolve(false);
    });
  },

  // Keeps `bytes` as the game's record; resolves once it is written.
  keep(name, bytes) {
    let entry = this.writes.get(name);
    if (!entry) this.writes.set(name, entry = {newest: null, done: Promise.resolve()});
    const waiting = entry.newest !== null;
    entry.newest = bytes;
    if (!waiting)
      entry.done = entry.done.then(() => {
        const newest = entry.newest;
        entry.newest = null;
        return this.write(name, newest);
      });
    return entry.done;
  },

  // Resolves once every record kept for the game is written.
  written(name) {
    const entry = this.writes.get(name);
    return entry ? entry.done : Promise.resolve();
  },
};
