// The page around the game: loading, scaling the canvas, the first key that
// lets the browser start sound, full screen, and playing again. The game
// itself is kazanami.js and kazanami.wasm; its kit draws on #screen.
//
// index.html?replay=SCRIPT&random=N&seed=N&frames=N&clock=N runs a replay
// instead, as kazanami-replay does (every parameter optional): SCRIPT is an
// input script relative to the page. When the game ends the page sets
// window.kazanamiDone and window.kazanamiExitCode.
(function () {
  'use strict';

  var REPLAY_OPTIONS = {replay: '--input', random: '--random', seed: '--seed',
                        frames: '--frames', clock: '--clock'};
  var SCRIPT_PATH = '/replay-script.txt';

  var params = new URLSearchParams(location.search);
  var replay = Object.keys(REPLAY_OPTIONS).some(function (k) { return params.has(k); });
  var stage = document.getElementById('stage');
  var canvas = document.getElementById('screen');
  var loading = document.getElementById('loading');
  var press = document.getElementById('press');
  var again = document.getElementById('again');
  var fullscreen = document.getElementById('fullscreen');

  // Whatever goes wrong reaches the console, where a test reads it.
  window.addEventListener('error', function (e) {
    console.error('kazanami: ' + e.message);
  });
  window.addEventListener('unhandledrejection', function (e) {
    console.error('kazanami: ' + e.reason);
  });

  var dataPackage = null;  // the data package, fetched once for every game
  var script = null;       // the replay script's text
  var audio = null;
  var locked = false;      // sound waits for the player's first key or click
  var swallowed = {};      // the codes of keys that only unlocked sound

  // The canvas at the largest whole multiple of its size, in device pixels,
  // that fits the page; smaller only when not even one fits.
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var scale = Math.min(stage.clientWidth * ratio / 512, stage.clientHeight * ratio / 384);
    if (scale >= 1) scale = Math.floor(scale);
    canvas.style.width = (512 * scale / ratio) + 'px';
    canvas.style.height = (384 * scale / ratio) + 'px';
  }
  window.addEventListener('resize', fit);
  fit();

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(function () {});
    }
  }
  fullscreen.addEventListener('click', function () {
    toggleFullscreen();
    fullscreen.blur();
  });

  // Browsers start sound only after a gesture. A replay makes no sound.
  if (!replay) {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (Context) {
      audio = new Context({latencyHint: 'interactive'});
      window.kazanamiAudio = audio;
      locked = audio.state !== 'running';
      audio.addEventListener('statechange', function () {
        if (audio.state === 'running') unlock();
      });
    }
  }

  function unlock() {
    if (!locked) return;
    locked = false;
    press.hidden = true;
    if (audio.state !== 'running') audio.resume();
  }

  // While sound is locked the first key only unlocks it: the game does not
  // see it, so the player starts on the title with its music playing.
  window.addEventListener('keydown', function (e) {
    if (e.code === 'F11') {
      e.preventDefault();
      toggleFullscreen();
    }
    if (locked) {
      swallowed[e.code] = true;
      e.preventDefault();
      e.stopImmediatePropagation();
      unlock();
    }
  }, true);
  window.addEventListener('keyup', function (e) {
    if (swallowed[e.code]) {
      delete swallowed[e.code];
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  }, true);
  window.addEventListener('pointerdown', unlock, true);

  function shown(time) {
    window.kazanamiFirstFrame = time;
    loading.hidden = true;
    press.hidden = !locked;
  }

  function ended(code) {
    window.kazanamiExitCode = code;
    window.kazanamiDone = true;
    if (!replay) {
      again.hidden = false;
      again.focus();
    }
  }

  function fail(message) {
    console.error('kazanami: ' + message);
    loading.textContent = message;
    loading.hidden = false;
    ended(2);
  }

  function start() {
    again.hidden = true;
    window.kazanamiDone = false;
    var args = [];
    Object.keys(REPLAY_OPTIONS).forEach(function (k) {
      if (params.has(k)) args.push(REPLAY_OPTIONS[k], k === 'replay' ? SCRIPT_PATH : params.get(k));
    });
    createKazanami({
      arguments: args,
      kazanami: {canvas: canvas, audio: function () { return audio; },
                 firstFrame: shown, finished: ended},
      getPreloadedPackage: function () { return dataPackage; },
      preRun: [function (module) {
        if (script !== null) module.FS.writeFile(SCRIPT_PATH, script);
      }],
      // The runtime ends main by throwing ExitStatus through here; any
      // other exception out of the game ends up here too, where it would
      // otherwise be dropped silently.
      quit: function (status, error) {
        if (!(error && error.name === 'ExitStatus')) fail('the game stopped: ' + error);
        throw error;
      },
      print: function (text) { console.log(text); },
      printErr: function (text) { console.error(text); },
    }).catch(function (e) {
      fail('This browser cannot run the game: ' + e);
    });
  }

  again.addEventListener('click', start);

  function fetchOk(url) {
    return fetch(url).then(function (response) {
      if (!response.ok) throw new Error('cannot read ' + url + ' (' + response.status + ')');
      return response;
    });
  }

  Promise.all([
    fetchOk('kazanami.data').then(function (r) { return r.arrayBuffer(); }),
    params.has('replay') ? fetchOk(params.get('replay')).then(function (r) { return r.text(); }) : null,
  ]).then(function (results) {
    dataPackage = results[0];
    script = results[1];
    start();
  }, function (e) {
    fail(e.message);
  });
})();
