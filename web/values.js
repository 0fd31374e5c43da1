// The games' saved values on the page: one 777-byte record per game, kept in
// IndexedDB under the game's file name, written as soon as the game's worker
// hands on a change. The same database keeps each game's quick save.
"use strict";

// The page's one database, and its one upgrade path: version 1 had only
// "values"; version 2 adds "saves" and keeps what "values" holds.
const DATABASE_VERSION = 2;
let openedDatabase = null;
function openDatabase() {
  if (!openedDatabase)
    openedDatabase = new Promise((resolve, reject) => {
      const request = indexedDB.open("qvplay", DATABASE_VERSION);
      request.onupgradeneeded = () => {
        const db = request.result;
        for (const store of ["values", "saves"])
          if (!db.objectStoreNames.contains(store)) db.createObjectStore(store);
      };
      request.onsuccess = () => {
        // A newer page (another tab) upgrading it, or deleting it, waits
        // for no one: the next use opens it again.
        request.result.onversionchange = () => {
          request.result.close();
          openedDatabase = null;
        };
        resolve(request.result);
      };
      request.onerror = () => reject(request.error);
    });
  return openedDatabase;
}

const valueStore = {
  // By game: the newest record not yet written, and the promise of the
  // writes so far. A game that saves every tick costs one write at a time.
  writes: new Map(),

  open() { return openDatabase(); },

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

// Each game's quick save: the text of its log (the desktop's .qsave file),
// kept under the game's file name.
const saveStore = {
  // The game's quick save, or null (also when the browser keeps no database).
  async load(name) {
    const db = await openDatabase().catch(() => null);
    if (!db) return null;
    return new Promise((resolve) => {
      const request = db.transaction("saves").objectStore("saves").get(name);
      request.onsuccess = () => resolve(typeof request.result === "string" ? request.result : null);
      request.onerror = () => resolve(null);
    });
  },

  // Resolves to true once `text` is written as the game's quick save.
  async keep(name, text) {
    const db = await openDatabase().catch(() => null);
    if (!db) return false;
    return new Promise((resolve) => {
      const transaction = db.transaction("saves", "readwrite");
      transaction.objectStore("saves").put(text, name);
      transaction.oncomplete = () => resolve(true);
      transaction.onerror = transaction.onabort = () => resolve(false);
    });
  },
};
