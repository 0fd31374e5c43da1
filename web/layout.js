// The player's layout: the 480 × 272 picture fitted to the room the page
// leaves it (style.css places the picture, the bar and the touch pad), the
// fullscreen button, and when the touch pad is shown.
"use strict";

const layout = {
  // The picture's size in CSS pixels, as the game draws it.
  SCREEN_WIDTH: 480,
  SCREEN_HEIGHT: 272,

  setUp() {
    const player = document.getElementById("player"), button = document.getElementById("fullscreen");
    // Fullscreen takes the whole player, so the touch pad stays with the
    // picture. Phones that cannot show an element fullscreen get no button.
    const canFullscreen = document.fullscreenEnabled || document.webkitFullscreenEnabled;
    button.hidden = !canFullscreen;
    button.addEventListener("click", () => {
      if (this.fullscreenElement()) return void this.leaveFullscreen();
      const request = player.requestFullscreen || player.webkitRequestFullscreen;
      const asked = request && request.call(player, {navigationUI: "hide"});
      if (asked && asked.catch) asked.catch(() => {});
    });
    for (const kind of ["fullscreenchange", "webkitfullscreenchange"])
      document.addEventListener(kind, () => {
        button.textContent = this.fullscreenElement() ? "Leave fullscreen" : "Fullscreen";
        this.fit();
      });
    window.addEventListener("resize", () => this.fit());
    window.addEventListener("orientationchange", () => this.fit());
    // The stage's room also changes when the pad appears or the bar wraps.
    if (window.ResizeObserver) new ResizeObserver(() => this.fit()).observe(document.getElementById("stage"));

    // The touch pad: shown at once where the pointer is a finger or the
    // address asks for it (?touch), otherwise from the first touch on.
    const query = new URLSearchParams(location.search);
    if (query.has("touch") || matchMedia("(pointer: coarse)").matches) this.showTouchPad();
    window.addEventListener("touchstart", () => this.showTouchPad(), {once: true, passive: true});
  },

  showTouchPad() {
    document.getElementById("touch").hidden = false;
    document.body.classList.add("touch-shown");
    this.fit();
  },

  // Sizes the picture to the stage: whole steps from 1× up, as large as
  // fits below 1× (smoothed there: a pixel then covers less than one).
  fit() {
    const stage = document.getElementById("stage"), canvas = document.getElementById("screen");
    const frame = document.getElementById("frame");
    const edges = frame.offsetWidth - canvas.offsetWidth;  // the frame's border and padding, both sides
    const width = stage.clientWidth - edges, height = stage.clientHeight - edges;
    if (width <= 0 || height <= 0) return;
    let factor = Math.min(width / this.SCREEN_WIDTH, height / this.SCREEN_HEIGHT);
    if (factor >= 1) factor = Math.floor(factor);
    canvas.style.width = Math.floor(this.SCREEN_WIDTH * factor) + "px";
    canvas.style.height = Math.floor(this.SCREEN_HEIGHT * factor) + "px";
    canvas.classList.toggle("smooth", factor < 1);
  },

  fullscreenElement() { return document.fullscreenElement || document.webkitFullscreenElement || null; },

  // Leaves fullscreen if the page is in it (a game that ends goes back to
  // the list, which is no fullscreen page).
  leaveFullscreen() {
    if (!this.fullscreenElement()) return;
    const exit = document.exitFullscreen || document.webkitExitFullscreen;
    const left = exit.call(document);
    if (left && left.catch) left.catch(() => {});
  },
};
