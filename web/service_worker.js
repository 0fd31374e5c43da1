// The page's service worker: it keeps the whole site (the page, the player,
// the bundled games and their pictures) in a cache, so that the page opens
// and plays offline and installs as an app. make_site.py writes SITE_FILES
// (every file of the site) and SITE_VERSION (a hash of their contents)
// before this text, so a new build is a new service worker: the browser
// installs it in the background, it fills a cache of its own, and once it is
// active the old caches are deleted.
"use strict";

const CACHE_PREFIX = "qvplay-site-";
const CACHE = CACHE_PREFIX + SITE_VERSION;

self.addEventListener("install", (event) => {
  // From the network, not the browser's HTTP cache, which may hold files of
  // an older build.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(SITE_FILES.map((file) => new Request(file, {cache: "reload"}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith(CACHE_PREFIX) && name !== CACHE)
                                      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The cache first; the network for what it lacks (a file of the player's
// own is read from disk, not fetched). The page at any of its addresses
// (?game=..., ?touch) is index.html.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(async (cache) =>
    (await cache.match(request, {ignoreSearch: request.mode === "navigate"})) || fetch(request)));
});
