// The saves file: every game's saved values and quick saves in one JSON file,
// so that a player can keep them, or take them to another browser:
//   {"format": "qvplay-saves", "version": 1,
//    "values": {"Game.qvr": "<the game's 777-byte value record, in base64>"},
//    "saves": {"Game.qvr": "<the game's quick save, its text>"}}
// They come from and go to the page's database (values.js): its stores
// "values" and "saves", by game file name.
"use strict";

const savesFile = {
  FILE_NAME: "qvplay-saves.json",
  FORMAT: "qvplay-saves",
  VERSION: 1,
  VALUES_SIZE: 777,  // a game's value record, as the player keeps it
  MAX_SAVE_LENGTH: 16 * 1024 * 1024,  // a quick save's text, in characters
  MAX_FILE_SIZE: 128 * 1024 * 1024,

  // A game's file name: a name of a file (no folder), ending in .qvr.
  isGameName(name) {
    return typeof name === "string" && /^[^/\\\x00-\x1f]{1,251}\.qvr$/i.test(name);
  },

  // Every record of `store`, as [name, value] pairs; none when the database
  // has no such store.
  async readStore(store) {
    const database = await valueStore.open();
    if (!database.objectStoreNames.contains(store)) return [];
    return new Promise((resolve, reject) => {
      const transaction = database.transaction(store);
      const keys = transaction.objectStore(store).getAllKeys(), values = transaction.objectStore(store).getAll();
      transaction.oncomplete = () => resolve(keys.result.map((key, i) => [key, values.result[i]]));
      transaction.onerror = () => reject(transaction.error);
    });
  },

  // The file's text and what it holds: {text, values, saves}, counts of games.
  // Records the page could not import again are left out.
  async exportText() {
    await Promise.all([...valueStore.writes.keys()].map((name) => valueStore.written(name)));
    const values = {}, saves = {};
    for (const [name, record] of await this.readStore("values")) {
      const bytes = new Uint8Array(record);
      if (this.isGameName(name) && bytes.length === this.VALUES_SIZE) values[name] = this.toBase64(bytes);
    }
    for (const [name, text] of await this.readStore("saves"))
      if (this.isGameName(name) && typeof text === "string" && text.length <= this.MAX_SAVE_LENGTH) saves[name] = text;
    const text = JSON.stringify({format: this.FORMAT, version: this.VERSION, values, saves}, null, 1) + "\n";
    return {text, values: Object.keys(values).length, saves: Object.keys(saves).length};
  },

  // What a saves file holds: {values: [[name, bytes]], saves: [[name, text]]};
  // throws an Error that says why the text is none.
  parse(text) {
    let file;
    try {
      file = JSON.parse(text);
    } catch (error) {
      throw new Error("it is not a JSON file");
    }
    const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
    if (!isObject(file) || file.format !== this.FORMAT) throw new Error("it is not a qvplay saves file");
    if (file.version !== this.VERSION)
      throw new Error(`it is version ${JSON.stringify(file.version)} of the saves file; this page reads version ${this.VERSION}`);
    for (const key of Object.keys(file))
      if (!["format", "version", "values", "saves"].includes(key)) throw new Error(`it has an unknown part "${key}"`);
    for (const part of ["values", "saves"])
      if (!isObject(file[part])) throw new Error(`its "${part}" is not a table of games`);
    const checkName = (name) => {
      if (!this.isGameName(name)) throw new Error(`"${name}" is not the name of a game file (one ending in .qvr)`);
    };
    const values = Object.entries(file.values).map(([name, encoded]) => {
      checkName(name);
      const bytes = typeof encoded === "string" ? this.fromBase64(encoded) : null;
      if (!bytes) throw new Error(`the saved values of ${name} are not base64`);
      if (bytes.length !== this.VALUES_SIZE)
        throw new Error(`the saved values of ${name} are ${bytes.length} bytes, not ${this.VALUES_SIZE}`);
      return [name, bytes];
    });
    const saves = Object.entries(file.saves).map(([name, save]) => {
      checkName(name);
      if (typeof save !== "string") throw new Error(`the quick save of ${name} is not text`);
      if (save.length > this.MAX_SAVE_LENGTH) throw new Error(`the quick save of ${name} is longer than 16 MiB`);
      return [name, save];
    });
    return {values, saves};
  },

  // Reads a saves file and writes all it holds, replacing the records of
  // its games, or nothing: {values, saves}, the counts written. Throws an
  // Error that says why the file was refused.
  async importFile(file) {
    if (file.size > this.MAX_FILE_SIZE) throw new Error("it is larger than 128 MiB");
    const {values, saves} = this.parse(await file.text());
    await Promise.all([...valueStore.writes.keys()].map((name) => valueStore.written(name)));
    const database = await valueStore.open();
    await new Promise((resolve, reject) => {
      const transaction = database.transaction(["values", "saves"], "readwrite");
      for (const [name, bytes] of values) transaction.objectStore("values").put(bytes.buffer, name);
      for (const [name, text] of saves) transaction.objectStore("saves").put(text, name);
      transaction.oncomplete = resolve;
      transaction.onerror = () => reject(new Error(`the browser did not store it (${transaction.error})`));
      transaction.onabort = () => reject(new Error(`the browser did not store it (${transaction.error})`));
    });
    return {values: values.length, saves: saves.length};
  },

  toBase64(bytes) {
    let binary = "";
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary);
  },

  // The bytes of `text`, strict base64 with its padding; null for anything else.
  fromBase64(text) {
    if (!/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(text)) return null;
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  },
};
