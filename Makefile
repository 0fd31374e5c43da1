# The two entry points of the README: `make run` and `make test`.
# Each installs what it needs and the machine lacks first: building and
# playing (scripts/setup), and for the tests, the benchmarks and the web
# build their own tools besides (scripts/setup-test, setup-bench, setup-web).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: run test build setup setup-test setup-bench setup-web setup-deb test-main test-sanitized test-web test-deb bench install web web-game deb

# Where scripts/setup-web keeps the Debian sources that the web build compiles.
export QVPLAY_WEB_CACHE ?= $(if $(XDG_CACHE_HOME),$(XDG_CACHE_HOME),$(HOME)/.cache)/qvplay-web

setup:
	@scripts/setup

setup-test: setup
	@scripts/setup-test

setup-bench: setup
	@scripts/setup-bench

setup-web: setup
	@scripts/setup-web

setup-deb: setup
	@scripts/setup-deb

build: setup
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

# The core as WebAssembly with Debian's emscripten, into build-web/web/
# (qvplay_web.js and qvplay_web.wasm). Its Lua 5.3 and bzip2 are built from
# Debian's sources, which setup fetches. The toolchain file is the one that
# `emcmake cmake` passes (emcmake itself would echo the command line).
# NODE_PATH: emcc's JavaScript tools need Debian's node modules (acorn) also
# when the machine's node comes from elsewhere.
web: setup-web
	@NODE_PATH=/usr/share/nodejs cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake \
	  -DQVPLAY_LUA_SOURCE=$(QVPLAY_WEB_CACHE)/src/lua5.3 -DQVPLAY_BZIP2_SOURCE=$(QVPLAY_WEB_CACHE)/src/bzip2 >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build build-web -j $(JOBS)
	@$(MAKE) --no-print-directory build
	@python3 web/make_site.py --run build/run --module build-web/web --out build-web/site

# One game as a single page that plays from disk or any static host, and a
# zip of it for an "HTML" upload: make web-game ROM=path/to/Game.qvr OUT=dir
ifneq ($(filter web-game,$(MAKECMDGOALS)),)
ifeq ($(and $(ROM),$(OUT)),)
$(error usage: make web-game ROM=path/to/Game.qvr OUT=dir [TITLE="The Game"])
endif
endif
web-game: web
	@python3 web/export_game.py --site build-web/site --rom "$(ROM)" --out "$(OUT)" $(if $(TITLE),--title "$(TITLE)")

# The page in headless Chromium against the native player, its comforts
# (quick save and load, sound, keys, screenshot), then its layout
# in phone, tablet and desk windows, then one game published as a page of its
# own, opened from disk, then its links, offline use and saves file (tests/web).
test-web: web
	@node tests/web/browser_test.mjs --site build-web/site --qvplay build/run/qvplay --qvr build/tools/qvr \
	  --report build-web/report.txt --shot build-web/page.png
	@node tests/web/comfort_test.mjs --site build-web/site --qvplay build/run/qvplay
	@node tests/web/layout_test.mjs --site build-web/site --shots build-web
	@node tests/web/export_test.mjs --site build-web/site --qvplay build/run/qvplay --qvr build/tools/qvr \
	  --shot build-web/exported.png
	@node tests/web/offline_test.mjs --site build-web/site

run: build
	@if [ -x build/run/qvplay ]; then cd build/run && ./qvplay; \
	 else echo "qvplay: the player is not built yet; 'build/tools/qvr' inspects ROM files."; fi

# The test tools first, so that the build configures its tests.
test-main: setup-test
	@$(MAKE) --no-print-directory build
	@cd build && ctest --output-on-failure -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang so the fuzz targets can run for a bounded time beside it.
test-sanitized: setup-test
	@CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQVPLAY_SANITIZE=ON -DQVPLAY_FUZZ=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j $(JOBS)

test: test-main test-sanitized test-web test-deb

# Every benchmark and whole-program figure beside its reference, into
# docs/performance.md.
bench: setup-bench
	@$(MAKE) --no-print-directory build
	@python3 bench/report.py --build build --out docs/performance.md

# The player, qvr, the menu's files and the bundled games under PREFIX.
install: build
	@cmake --install build --prefix $(PREFIX)

# The Debian package of the player and qvr, build-deb/qvplay_VERSION_ARCH.deb,
# built for /usr in build-deb/ and passed by lintian (scripts/make-deb).
deb: setup-deb
	@JOBS=$(JOBS) scripts/make-deb build-deb

# That package unpacked into a throwaway root and run from there: the
# versions, the bundled games headless, qvr check, the menu's first start
# (tests/install/deb_test.sh).
test-deb: deb
	@tests/install/deb_test.sh build-deb/qvplay_*.deb
