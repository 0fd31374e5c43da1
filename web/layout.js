// The page's layout: the canvas enlarged in whole steps, and fullscreen.
"use strict";

const layout = {
  setUp() {
    $("fullscreen").addEventListener("click", () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else $("stage").requestFullscreen().catch(() => {});
    });
    document.addEventListener("fullscreenchange", () => this.fit());
    window.addEventListener("resize", () => this.fit());
  },
  fit() {
    const stage = $("stage"), canvas = $("screen");
    const inFullscreen = document.fullscreenElement === stage;
    const width = inFullscreen ? window.innerWidth : Math.min(window.innerWidth - 48, 1440);
    const height = inFullscreen ? window.innerHeight : window.innerHeight - 160;
    const factor = Math.max(1, Math.floor(Math.min(width / SCREEN_WIDTH, height / SCREEN_HEIGHT)));
    canvas.style.width = SCREEN_WIDTH * factor + "px";
    canvas.style.height = SCREEN_HEIGHT * factor + "px";
  },
  leaveFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  },
};
