// qvplay's command line: the menu, one game started at once, or a headless
// run; then the platform's start-up hands over to the player (shell_main).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/home.h"
#include "game/calendar.h"
#include "game/lcd.h"
#include "platform/platform.h"
#include "shell/cli.h"
#include "shell/commands.h"
#include "shell/debug_overlay.h"

namespace {

// The text --help prints before the platform's key list and the commands' help; QVPLAY_VERSION is
// joined into it at compile time as a string literal.
const char usage[] =
    "usage: qvplay [WINDOW-OPTIONS]\n"
    "       qvplay [WINDOW-OPTIONS] [--calendar now|TIME] [--record FILE [--overwrite]]\n"
    "              [--replay FILE [--replay-other-rom] [--save-values]] [--strict] GAME.qvr\n"
    "       qvplay [WINDOW-OPTIONS] [--calendar now|TIME] [--watch] [--strict] GAME-FOLDER/\n"
    "       qvplay --headless --ticks N [--input FILE] [--shot TICK:FILE.png]... [--shot-every N:PREFIX]\n"
    "              [--wav FILE] [--draw-every-tick] [--lcd LOOK] [--calendar now|TIME] [--record FILE [--overwrite]]\n"
    "              [--replay FILE [--replay-other-rom] [--save-values]] [--strict] GAME.qvr|GAME-FOLDER/\n"
    "       qvplay --help | --version\n"
    "WINDOW-OPTIONS: [--root DIR] [--scale N] [--fullscreen] [--smooth | --sharp]\n"
    "                [--audio-frames N] [--frame-log FILE] [--lcd LOOK]\n"
    "\n"
    "Without a game, shows the menu of the games in roms/. With one, starts it at\n"
    "once; leaving it ends the program. Values a game saves go to high/NAME.sco.\n"
    "Started in a window where there is no roms/ (and without --root), the player\n"
    "works in the user's data folder ($XDG_DATA_HOME/qvplay, else\n"
    "~/.local/share/qvplay), with the menu or a game given alike, made on first\n"
    "start with the bundled games and the menu's files; a newer player adds the\n"
    "bundled games it brings. Headless runs work where they are started.\n"
    "A game folder (its sources, as games/NAME/ holds them) is packed in memory as\n"
    "`qvr pack` packs it and played as the ROM NAME.qvr; headless runs take one too.\n"
    "\n"
    "  --help, -h       this text, then the keys\n"
    "  --version        the version: \"qvplay " QVPLAY_VERSION "\"\n"
    "  --root DIR       work in DIR (roms/, high/, img/, snd/, tahoma.ttf) instead\n"
    "                   of the current directory\n"
    "  --scale N        window pixels per screen pixel (default 2)\n"
    "  --fullscreen     start in fullscreen (F11 switches; Escape leaves it)\n"
    "  --smooth         a fullscreen or enlarged window is filled by a smooth\n"
    "                   picture where whole steps would leave a black border\n"
    "  --sharp          whole steps only, the border black (the default)\n"
    "  --audio-frames N the sound device's buffer: N sample frames from 256 to\n"
    "                   8192 (default 735, one tick's sound, 16.7 ms); larger if\n"
    "                   the sound crackles\n"
    "  --watch          with a game folder: start the game afresh whenever one of\n"
    "                   its files changes (its values are kept); broken sources\n"
    "                   show their error until they change again; the debug\n"
    "                   overlay (F3) is shown from the start\n"
    "  --headless       no window, no sound device, a clock that advances 1/60 s\n"
    "                   per tick, every tick drawn, as fast as it goes; the game's\n"
    "                   calendar too runs on that clock, from 2000-01-01 00:00:00\n"
    "                   UTC, so the same run always gives the same files\n"
    "  --calendar now|TIME the game's calendar (system.now, randomize's seed,\n"
    "                   splittime): \"now\" the real time in the local zone (the\n"
    "                   default in a window); TIME the game's clock from there, a\n"
    "                   second every 60 ticks, as YYYY-MM-DD[THH:MM[:SS]] in UTC or\n"
    "                   followed by its zone: 2024-05-01T12:00:00,\n"
    "                   2024-05-01T12:00:00+02:00 (splittime then gives 12:00)\n"
    "  --ticks N        headless: run N ticks (the first tick is 1)\n"
    "  --input FILE     headless: lines \"TICK BUTTONS\", BUTTONS \"-\" or names joined\n"
    "                   by \"+\" from up, down, left, right, cross, circle, square,\n"
    "                   triangle, l, r, start, select; held from TICK until the next\n"
    "                   line; \"#\" starts a comment\n"
    "  --shot TICK:FILE headless: the 480 x 272 screen after TICK as PNG\n"
    "  --shot-every N:PREFIX headless: the screen every N ticks, as PREFIX followed\n"
    "                   by the tick in six digits and \".png\" (PREFIX000060.png)\n"
    "  --strict         any script error ends the run, after it is printed, with\n"
    "                   status 3 (values saved); so does a saved value that would\n"
    "                   be cut or dropped (without it, standard error says so)\n"
    "  --wav FILE       headless: all the sound as a 44100 Hz stereo 16-bit WAV\n"
    "  --draw-every-tick headless: draw every tick's frame, as a window does (only\n"
    "                   the frames of --shot ticks and the last tick are drawn\n"
    "                   otherwise; the results are the same, only slower)\n"
    "  --lcd LOOK       the look of a liquid-crystal screen over the game's frames:\n"
    "                   LEVEL[,contrast=N][,unlit=game|on|off]; LEVEL off, soft\n"
    "                   or strong (segments that darken and clear over tens of\n"
    "                   milliseconds, and their shadow), contrast 50 to 200\n"
    "                   percent (100 the frame's own), unlit the game's hidden\n"
    "                   images drawn faintly: as the game wants, on (unless the\n"
    "                   game forbids it) or off. In a window it takes the place of\n"
    "                   the settings' lcd lines for the run; headless, screens\n"
    "                   are exact without it, and with it every tick is drawn\n"
    "  --record FILE    write the game's record as it is played: its buttons tick\n"
    "                   by tick (the --input format) and what a replay needs; an\n"
    "                   existing FILE is kept unless --overwrite is given\n"
    "  --overwrite      --record may replace an existing file (never the game)\n"
    "  --replay FILE    play a record back (headless, or in a window, where the\n"
    "                   player takes over once it ends); a record keeps the calendar\n"
    "                   it was made with (a game recorded on the real time runs on\n"
    "                   the game's clock from its start, in the zone of then). The\n"
    "                   record must be of this very ROM, and the game's values are\n"
    "                   the recorder's: high/ is left as it is\n"
    "  --replay-other-rom play a record made with another ROM (or another version\n"
    "                   of this one) anyway\n"
    "  --save-values    with --replay: write the game's values to high/NAME.sco at\n"
    "                   the end, as a game played normally does\n"
    "  --frame-log FILE in a window: a line for each frame shown, \"flip US WxH xF\"\n"
    "                   (the window's size and the picture's enlargement, with\n"
    "                   decimals when smooth), and\n"
    "                   for each tick that saw a button go down, \"press US\" (US:\n"
    "                   microseconds of the monotonic clock); bench/realtime_probe\n"
    "                   reads it\n"
    "\n"
    "Settings (volume, mute, scale, fullscreen, scaling, the LCD look, the keys of\n"
    "each button)\n"
    "are kept in settings.txt in the directory the player works in (--root), one\n"
    "\"KEY = VALUE\" a line: volume = 0 to 100 in steps of 10, mute = yes|no,\n"
    "scale = 1 to 8, fullscreen = yes|no, scaling = sharp|smooth (as --sharp and\n"
    "--smooth), lcd = off|soft|strong, lcd.contrast = 50 to 200, lcd.unlit =\n"
    "game|on|off (as --lcd), key.BUTTON = KEY[, KEY...] with BUTTON\n"
    "one of up, down, left, right, cross, circle, square, triangle, l, r, start,\n"
    "select and SDL's key names (x, return, right shift, space, ...). A line that\n"
    "cannot be used is reported and left out; M, minus and plus change the sound,\n"
    "F4 the LCD look, and write the file.\n"
    "\n"
    "Exit status: 0 done; 1 bad usage or a ROM file that cannot be opened; 2 an\n"
    "invalid ROM, a game whose script fails at start, or a game that stopped\n"
    "responding; 3 a script error with --strict; 4 the player itself failed (out\n"
    "of memory); 128 + N after signal N (SIGTERM, SIGINT, SIGHUP). Values are\n"
    "saved in every case a game ran.\n"
    "\n";

// Every usage mistake ends here: the message on standard error with a pointer to --help, then exit
// status 1, the status the help gives to bad usage.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "qvplay: %s\n(qvplay --help tells more)\n", message.c_str());
  std::exit(1);
}

// Only plain decimal digits are taken: no sign, space or prefix. At most 18 digits keeps
// std::stoull from throwing or overflowing, since 999,999,999,999,999,999 is below 2^64 (about
// 1.8e19). "007" gives 7; "", "-1" or "1e3" give false and leave `value` as it was.
bool parse_count(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoull(text);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread leaves them to the guard.
  platform_block_exit_signals();
  {
    // A fresh start after a stall adds its own --after-stall: one from an
    // earlier stall is not kept, or they would pile up.
    std::vector<char*> kept;
    // The loop starts at 0, so the program's name is kept; "--after-stall NAME" is dropped as a
    // pair: "qvplay --after-stall Foo game.qvr" is kept as "qvplay game.qvr". A trailing
    // --after-stall with no value after it is kept as it stands.
    for (int i = 0; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--after-stall" && i + 1 < argc) {
        ++i;
        continue;
      }
      kept.push_back(argv[i]);
    }
    platform_keep_command_line(static_cast<int>(kept.size()), kept.data());
  }
  // A reference to the global options, so everything set below is what the rest of the shell reads
  // from qvplay_options.
  qvplay_options_t& options = qvplay_options;
  // Held back until every option is read: the chdir into it comes only after the caller's relative
  // paths have been made absolute.
  std::string root;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The option's argument is simply the next word, consumed by moving i on; none left ends the
    // run. Any next word is taken, so "--root --scale" takes "--scale" as the folder.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(arg + " needs a value");
      return argv[++i];
    };
    // --help and --version answer at once with status 0; options before them have already been
    // checked, and those after them are never read.
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      std::fputs(platform_button_help(), stdout);
      std::fputs(commands_help().c_str(), stdout);
      std::fputs("In the menu: up and down (or L and R) move, Cross starts the game; Escape or Q\n"
                 "(or closing the window) quits.\n",
                 stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("qvplay " QVPLAY_VERSION);
      return 0;
    } else if (arg == "--root") {
      root = value();
    } else if (arg == "--scale") {
      // The same 1 to 8 range settings.txt allows; scale_given records that the number came from
      // the command line rather than the default.
      uint64_t scale = 0;
      if (!parse_count(value(), scale) || scale < 1 || scale > 8) usage_error("--scale takes a number from 1 to 8");
      options.platform.scale = static_cast<int>(scale);
      options.scale_given = true;
    } else if (arg == "--audio-frames") {
      uint64_t frames = 0;
      // Zero stays the value of an absent --audio-frames, which the headless check further down
      // relies on.
      if (!parse_count(value(), frames) || frames < 256 || frames > 8192)
        usage_error("--audio-frames takes a number from 256 to 8192");
      options.audio_frames = static_cast<int>(frames);
    } else if (arg == "--fullscreen") {
      options.platform.fullscreen = true;
      options.fullscreen_given = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "--shot-every") {
      // Split at the first colon, so the prefix may hold colons of its own: "60:shots/s" saves
      // every 60th tick as shots/s000060.png and so on. A zero N or an empty prefix is refused.
      const std::string every = value();
      const size_t colon = every.find(':');
      if (colon == std::string::npos || !parse_count(every.substr(0, colon), options.shot_every) ||
          options.shot_every == 0 || colon + 1 == every.size())
        usage_error("--shot-every takes N:PREFIX, N from 1 on");
      options.shot_prefix = every.substr(colon + 1);
    } else if (arg == "--smooth" || arg == "--sharp") {
      // Each of --smooth and --sharp sets the same flag, so the last one given wins.
      options.platform.smooth = arg == "--smooth";
      options.scaling_given = true;
    } else if (arg == "--watch") {
      options.watch = true;
    } else if (arg == "--headless") {
      options.platform.headless = true;
    } else if (arg == "--ticks") {
      // Zero is refused here, so a zero later means --ticks was not given.
      if (!parse_count(value(), options.ticks) || options.ticks == 0) usage_error("--ticks takes a positive number");
    } else if (arg == "--input") {
      options.input = value();
    } else if (arg == "--wav") {
      options.wav = value();
    } else if (arg == "--shot") {
      // --shot may be repeated, each adding a request. Split at the first colon: "120:a:b.png"
      // saves the screen after tick 120 as a:b.png.
      std::string shot = value();
      size_t colon = shot.find(':');
      shot_request_t request;
      if (colon == std::string::npos || !parse_count(shot.substr(0, colon), request.tick) || request.tick == 0 ||
          colon + 1 == shot.size())
        usage_error("--shot takes TICK:FILE.png, TICK from 1 on");
      request.path = shot.substr(colon + 1);
      options.shots.push_back(request);
    } else if (arg == "--frame-log") {
      options.platform.frame_log = value();
    } else if (arg == "--calendar") {
      // The calendar is parsed now only to reject bad text early; the parsed value is thrown away
      // and the text kept in the options.
      options.calendar = value();
      game_calendar_t calendar;
      std::string problem;
      if (!calendar_parse(options.calendar, calendar, problem)) usage_error(problem);
    } else if (arg == "--record") {
      options.record = value();
    } else if (arg == "--replay") {
      options.replay = value();
    } else if (arg == "--replay-other-rom") {
      options.replay_other_rom = true;
    } else if (arg == "--save-values") {
      options.save_values = true;
    } else if (arg == "--overwrite") {
      options.overwrite = true;
    } else if (arg == "--draw-every-tick") {
      options.draw_every_tick = true;
    } else if (arg == "--lcd") {
      // Checked the same way as --calendar: parsed and dropped, the text kept, the problem
      // prefixed with the option's name.
      options.lcd = value();
      lcd_look_t look;
      std::string problem;
      if (!lcd_look_parse(options.lcd, look, problem)) usage_error("--lcd: " + problem);
    } else if (arg == "--after-stall") {
      // Given by the player itself when it starts afresh after a game stopped
      // responding: the game's name, to say what happened.
      options.after_stall = value();
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Any other word starting with "-" is an unknown option; a lone "-" is not, and is taken as
      // a game.
      usage_error("unknown option " + arg);
    } else if (options.game.empty()) {
      // The first word that is not an option is the game; a second one ends the run.
      options.game = arg;
    } else {
      usage_error("one game at a time");
    }
  }
  // One error code for the filesystem calls below: with it they answer false instead of throwing,
  // so a path that cannot be examined reads as absent or not a folder.
  std::error_code error;
  // A missing or unreadable path counts as no folder, so --watch is refused for it as for a ROM
  // file.
  if (options.watch && (options.game.empty() || !std::filesystem::is_directory(options.game, error)))
    usage_error("--watch needs a game folder");
  // An author watching a folder sees the debug overlay from the start (F3 hides it).
  if (options.watch) debug_overlay_set(true);
  // A headless run needs a game and a length, from --ticks or from the record. Shots past the last
  // tick are refused only when --ticks is given; with --replay alone, the headless end_run reports
  // each shot the run never reached.
  if (options.platform.headless) {
    if (options.game.empty()) usage_error("--headless needs a GAME.qvr or a game folder");
    if (options.ticks == 0 && options.replay.empty()) usage_error("--headless needs --ticks N (or --replay)");
    for (const shot_request_t& shot : options.shots)
      if (options.ticks != 0 && shot.tick > options.ticks) usage_error("--shot " + std::to_string(shot.tick) + " is after the last tick");
    if (!options.platform.frame_log.empty()) usage_error("--frame-log belongs to runs in a window");
  } else if (options.ticks != 0 || !options.input.empty() || !options.shots.empty() || !options.wav.empty() ||
             options.draw_every_tick) {
    // In a window these headless-only options are refused; --lcd, --calendar, --record, --replay
    // and --strict are accepted in both kinds of run.
    usage_error("--ticks, --input, --shot, --wav and --draw-every-tick belong to --headless runs");
  }
  // A headless run opens no sound device, so a buffer size for one is a usage error rather than
  // ignored.
  if (options.platform.headless && options.audio_frames != 0) {
    usage_error("--audio-frames belongs to runs with a sound device");
  }

  // Paths given on the command line are the caller's, wherever --root goes.
  auto absolute = [&](std::string& path) {
    // Made absolute against the directory the player was started in, before the chdir into root,
    // so "qvplay --root /x game.qvr" still plays the caller's ./game.qvr.
    if (!path.empty()) path = std::filesystem::absolute(path, error).string();
  };
  // These four are made absolute before the record checks below, which compare the record's path
  // with the game's.
  absolute(options.game);
  absolute(options.wav);
  absolute(options.record);
  absolute(options.replay);
  // Only one source of buttons per run: the record's own, or the input file's.
  if (!options.replay.empty() && !options.input.empty()) usage_error("--replay and --input both give the buttons");
  // A record carries the calendar it was made with, so a second one cannot be given.
  if (!options.replay.empty() && !options.calendar.empty())
    usage_error("--calendar and --replay: a record keeps the calendar it was made with");
  if ((!options.replay.empty() || !options.record.empty()) && options.game.empty())
    usage_error("--record and --replay need a GAME.qvr or a game folder");
  // Both flags only change how a replay runs, so without --replay they are usage errors.
  if ((options.replay_other_rom || options.save_values) && options.replay.empty())
    usage_error("--replay-other-rom and --save-values belong to --replay");
  if (options.overwrite && options.record.empty()) usage_error("--overwrite belongs to --record");
  // equivalent answers true only when both paths exist and are the same file. For a game folder, a
  // record path inside it is refused: game /g/foo with record /g/foo/rec.txt gives "rec.txt",
  // refused; /g/rec.txt gives "../rec.txt", allowed; the folder itself gives ".", refused.
  if (!options.record.empty()) {
    // A record is never written over the game it records, nor over any file
    // unless asked (a slip of the fingers would lose it).
    if (std::filesystem::equivalent(options.record, options.game, error) ||
        (std::filesystem::is_directory(options.game, error) &&
         std::filesystem::path(options.record).lexically_relative(options.game).string().rfind("..", 0) != 0))
      usage_error("--record " + options.record + " would write over the game");
    // symlink_status, so that a symbolic link counts as an existing file even when it points
    // nowhere.
    if (std::filesystem::exists(std::filesystem::symlink_status(options.record, error)) && !options.overwrite)
      usage_error(options.record + " exists already: --record writes a new file (--overwrite replaces it)");
    // Reached only with --overwrite or for a path that did not exist; a folder is refused even
    // then.
    if (std::filesystem::is_directory(options.record, error)) usage_error("--record " + options.record + " is a folder");
  }
  // The frame log and every shot path are made absolute too, still before the chdir.
  absolute(options.platform.frame_log);
  for (shot_request_t& shot : options.shots) absolute(shot.path);
  if (!options.input.empty()) {
    // Checked whole now, then read again as the ticks come: the run holds a
    // line of it at a time.
    static record_input_stream_t input;
    // The input file is read and checked whole here, so a bad line ends the run with status 1
    // before any game starts; the stream is static because its address is handed to the platform
    // and read tick by tick after this block ends.
    std::string problem;
    if (!record_input_open(input, options.input, problem) || !record_input_check(input, problem))
      usage_error(problem);
    platform_set_input_script(&input);
  }
  // Started outside a run directory (from a file manager, say), the player
  // works in the user's data folder, the menu and a game opened directly
  // alike: settings, values, quick saves and screenshots are then the same
  // wherever it was started. A game opened directly still plays in the
  // current directory when there is no data folder to be had. A headless run
  // (an author's check, a test) works where it is started: it neither reads
  // nor changes the player's settings and high scores.
  if (root.empty() && !options.platform.headless && !home_is_run_directory(".")) {
    std::string problem;
    // home_share_folder may answer "", and then the data folder is made without the menu's files
    // and the bundled games.
    root = home_data_folder(home_share_folder(), problem);
    // For the menu, having no data folder ends the run with status 1; a game given directly goes
    // on in the current directory with a warning.
    if (root.empty() && options.game.empty()) usage_error(problem);
    if (root.empty()) std::fprintf(stderr, "qvplay: %s: working in the current directory\n", problem.c_str());
  }
  // From here on relative names such as roms/, high/ and settings.txt are under root; a failed
  // chdir ends the run with status 1.
  if (!root.empty() && chdir(root.c_str()) != 0) usage_error("cannot work in " + root);
  // platform_prepare answers "" when ready; any other text is the reason it is not, and the run
  // ends with status 1.
  if (const std::string problem = platform_prepare(options.platform); !problem.empty()) {
    std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
    return 1;
  }
  // Whatever fails below, the running game's values are kept and the user
  // is told, never left with an abort.
  try {
    // std::bad_alloc is caught first: it derives from std::exception, so the other handler would
    // take it otherwise. Exceptions of other types are not caught here. When shell_main returns,
    // main falls off its end, which returns 0.
    shell_main();
  } catch (const std::bad_alloc&) {
    shell_fail("out of memory");
  } catch (const std::exception& failure) {
    shell_fail(failure.what());
  }
}
