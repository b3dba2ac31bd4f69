// The page around the game: loading, drawing the game's frame at a whole
// scale, the first gesture that lets the browser start sound, full screen,
// playing again, and the offline copy of the site. The game itself is
// kazanami.js and kazanami.wasm; its kit puts each frame on a 512 x 384
// canvas and the page draws that onto the screen.
//
// index.html?replay=SCRIPT&random=N&seed=N&frames=N&clock=N runs a replay
// instead, as kazanami-replay does (every parameter optional): SCRIPT is an
// input script on this site, relative to the page. When the game ends the
// page sets window.kazanamiDone and window.kazanamiExitCode.
//
// Served by kazanami-relay (which marks its answers with X-Kazanami-Relay),
// the page offers "Play online": a room on that relay, and a link to it,
// index.html?room=CODE, which joins the room when opened. After an online
// match window.kazanamiRecord holds the merged input of both sides as a
// replay script, and window.kazanamiEnding why it ended.
(function () {
  'use strict';

  var REPLAY_OPTIONS = {replay: '--input', random: '--random', seed: '--seed',
                        frames: '--frames', clock: '--clock'};
  var SCRIPT_PATH = '/replay-script.txt';
  // The runner's bound on a script (replay::kMostScriptBytes), applied while
  // it downloads.
  var MOST_SCRIPT_BYTES = 16 * 1024 * 1024;
  // The rate the game's sounds are recorded at, and the desktop's device:
  // nothing is resampled until the browser's own output.
  var SOUND_RATE = 44100;
  // The room, in CSS pixels, a row of notices needs below the picture: fixed,
  // so that placing it needs no layout of the page before the game starts.
  var NOTICE_ROOM = 48;

  var params = new URLSearchParams(location.search);
  var replay = Object.keys(REPLAY_OPTIONS).some(function (k) { return params.has(k); });
  var $ = function (id) { return document.getElementById(id); };
  var stage = $('stage'), screen = $('screen'), picture = $('picture'), notices = $('notices');
  var loading = $('loading'), press = $('press'), message = $('message');
  var dim = $('dim'), again = $('again'), controls = $('controls'), fullscreen = $('fullscreen');
  var onlineButton = $('online'), newRoom = $('newroom'), matchNotice = $('match'), roundTrip = $('roundtrip');
  // The room a link names: the page joins it at once.
  var joining = !replay && params.has('room') ? params.get('room') : null;

  // Whatever goes wrong reaches the console, where a test reads it. An
  // error out of the game's own script has ended the game (the runtime
  // throws what the game could not handle): the page says so rather than
  // leave the last frame frozen.
  window.addEventListener('error', function (e) {
    console.error('kazanami: ' + e.message);
    var program = document.getElementById('program');
    if (program && e.filename === program.src && running && !window.kazanamiDone) {
      fail('the game stopped: ' + e.message);
    }
  });
  window.addEventListener('unhandledrejection', function (e) {
    console.error('kazanami: ' + e.reason);
  });

  // ---- The game's files, fetched at once ---------------------------------------

  function fetchOk(url) {
    return fetch(url, {credentials: 'same-origin'}).then(function (response) {
      if (!response.ok) throw new Error('cannot read ' + url + ' (' + response.status + ')');
      return response;
    });
  }

  // The compiled program and the data are kept for every game of the visit.
  // The WebAssembly compiles while it downloads, beside the data.
  var wasmUrl = $('wasm').href;
  var program = (WebAssembly.compileStreaming
    ? WebAssembly.compileStreaming(fetchOk(wasmUrl)).catch(function () {
        // A server that does not call it application/wasm.
        return fetchOk(wasmUrl).then(function (r) { return r.arrayBuffer(); }).then(WebAssembly.compile);
      })
    : fetchOk(wasmUrl).then(function (r) { return r.arrayBuffer(); }).then(WebAssembly.compile));
  var data = fetchOk($('data').href).then(function (r) { return r.arrayBuffer(); });
  program.then(function () { performance.mark('Kazanami: compiled'); }, function () {});
  data.then(function () { performance.mark('Kazanami: data'); }, function () {});

  // A replay's script: only from this site, and no longer than the runner
  // takes, which is known as soon as that much has come.
  function readScript(value) {
    if (value === '') return Promise.reject(new Error('replay= needs the path of an input script'));
    var url = new URL(value, location.href);
    if (url.origin !== location.origin) {
      return Promise.reject(new Error('replay= takes only a path on this site, not ' + value));
    }
    return fetchOk(url.href).then(function (response) {
      var reader = response.body.getReader();
      var parts = [], length = 0;
      function next() {
        return reader.read().then(function (chunk) {
          if (chunk.done) {
            var all = new Uint8Array(length), at = 0;
            parts.forEach(function (p) { all.set(p, at); at += p.length; });
            return all;
          }
          length += chunk.value.length;
          if (length > MOST_SCRIPT_BYTES) {
            reader.cancel();
            throw new Error(value + ' is longer than ' + MOST_SCRIPT_BYTES + ' bytes');
          }
          parts.push(chunk.value);
          return next();
        });
      }
      return next();
    });
  }
  var script = params.has('replay') ? readScript(params.get('replay')) : null;

  // The sounds, fetched once the game has what it needs for its first frame
  // (a replay makes no sound): a line of JSON saying where each file is, then
  // the files. `sound(path)` gives the bytes of one.
  var soundFiles = null;
  function fetchSounds() {
    if (soundFiles) return soundFiles;
    var url = new URL(document.querySelector('meta[name=kazanami-sounds]').content, location.href).href;
    soundFiles = fetchOk(url).then(function (r) { return r.arrayBuffer(); }).then(function (buffer) {
      var bytes = new Uint8Array(buffer);
      var end = bytes.indexOf(10);
      var index = JSON.parse(new TextDecoder().decode(bytes.subarray(0, end)));
      return {bytes: bytes.subarray(end + 1), index: index};
    });
    soundFiles.catch(function (e) { console.error('kazanami: no sound: ' + e.message); });
    return soundFiles;
  }
  function sound(path) {
    return fetchSounds().then(function (files) {
      var at = files.index[path.replace(/^\.?\//, '')];
      return at ? files.bytes.subarray(at[0], at[1]) : null;
    }, function () { return null; });
  }

  // ---- The picture --------------------------------------------------------------

  // The game's frames go on this canvas; the screen shows it enlarged.
  var frame = document.createElement('canvas');
  frame.width = 512;
  frame.height = 384;
  window.kazanamiFrame = frame;
  var view = screen.getContext('2d', {alpha: false});
  var shownFrame = false;  // the screen has a frame to draw again
  var running = false;     // the current game has shown its first frame
  var runningSince = Infinity;  // when it did, on the events' clock
  // The picture in the display's own pixels: its size, at a whole scale,
  // and where it goes in the window.
  var place = {x: 0, y: 0, width: 512, height: 384, smooth: false};

  // The screen canvas is exactly the picture, laid at whole pixels of the
  // display, with as many pixels as the display gives it: the frame drawn
  // into it at a whole scale n then makes each game pixel exactly n x n
  // pixels of the display, whatever the device pixel ratio, and the canvas
  // costs no more than the picture. A window smaller than the picture gets
  // it scaled down smoothly instead. `width` x `height` is the window in
  // the display's pixels, `cssWidth` x `cssHeight` in the page's units.
  function layout(width, height, cssWidth, cssHeight) {
    if (width < 1 || height < 1 || cssWidth <= 0 || cssHeight <= 0) return;
    var scale = Math.min(width / 512, height / 384);
    if (scale >= 1) scale = Math.floor(scale);
    place.width = Math.max(1, Math.round(512 * scale));
    place.height = Math.max(1, Math.round(384 * scale));
    place.x = Math.floor((width - place.width) / 2);
    place.y = Math.floor((height - place.height) / 2);
    place.smooth = scale < 1;
    var ratio = width / cssWidth;
    [screen, picture].forEach(function (element) {
      element.style.left = place.x / ratio + 'px';
      element.style.top = place.y / ratio + 'px';
      element.style.width = place.width / ratio + 'px';
      element.style.height = place.height / ratio + 'px';
    });
    fit(place.width, place.height);

    // What the page shows goes in the picture's space: below the picture
    // when there is room, else along its top, where the game draws sky.
    place.below = cssHeight - (place.y + place.height) / ratio;
    place.right = cssWidth - (place.x + place.width) / ratio;
    notices.className = place.below >= NOTICE_ROOM ? 'below' : 'inside';
    if (running) placeControls();
  }

  // The controls sit in the window's corner, in a margin beside or below the
  // picture when one has room for them. Their size takes a layout of the
  // page, which waits until the game has started.
  function placeControls() {
    var room = place.below >= controls.offsetHeight + 16 || place.right >= controls.offsetWidth + 16;
    controls.dataset.margin = room ? 'yes' : 'no';
    showControls();
  }

  // The canvas's pixels, as many as the display gives it (which the layout
  // above makes the picture's own size). A canvas without alpha starts, and
  // starts again at each new size, opaque black: nothing is drawn into it
  // before the game's first frame.
  function fit(width, height) {
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;
      screen.height = height;
    }
    view.imageSmoothingEnabled = place.smooth;
    view.imageSmoothingQuality = 'high';
    window.kazanamiPlace = {x: place.x, y: place.y, width: place.width, height: place.height,
                            canvasWidth: width, canvasHeight: height};
    if (shownFrame) show();
  }

  function show() {
    shownFrame = true;
    // Centred should the display have given the canvas other than the
    // picture's size.
    view.drawImage(frame, Math.floor((screen.width - place.width) / 2),
                   Math.floor((screen.height - place.height) / 2), place.width, place.height);
  }

  // The window's size in the display's pixels needs only to choose the
  // scale; the canvas's own size, which must be exact, is the one the
  // browser reports for it.
  function windowSize() {
    var ratio = window.devicePixelRatio || 1;
    // The stage is the whole window: its size needs no layout of the page.
    var w = window.innerWidth, h = window.innerHeight;
    layout(Math.round(w * ratio), Math.round(h * ratio), w, h);
  }
  window.addEventListener('resize', windowSize);
  if (window.matchMedia) {
    // A new device pixel ratio (another screen, the page zoomed) changes
    // no CSS size.
    var watchRatio = function () {
      var query = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      var changed = function () {
        query.removeEventListener('change', changed);
        windowSize();
        watchRatio();
      };
      query.addEventListener('change', changed);
    };
    watchRatio();
  }
  windowSize();
  if (window.ResizeObserver) {
    var observer = new ResizeObserver(function (entries) {
      var box = entries[entries.length - 1].devicePixelContentBoxSize;
      if (!box) return;
      var width = box[0].inlineSize, height = box[0].blockSize;
      // A pixel more or less than asked, where the browser rounded the
      // canvas's place; anything else (an emulated screen) is not the
      // display's pixels.
      if ((width !== screen.width || height !== screen.height) &&
          Math.abs(width - place.width) <= 1 && Math.abs(height - place.height) <= 1) {
        fit(width, height);
      }
    });
    try {
      observer.observe(screen, {box: 'device-pixel-content-box'});
    } catch (e) {
      // Without it the canvas keeps the size the layout chose.
    }
  }

  // ---- Full screen and the controls ---------------------------------------------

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
  document.addEventListener('fullscreenchange', function () {
    fullscreen.textContent = document.fullscreenElement ? 'Exit full screen' : 'Full screen';
  });

  // Without a margin to sit in, the controls would cover the picture: they
  // show while the pointer moves and go two seconds after it stops.
  var controlsTimer = 0;
  function showControls() {
    clearTimeout(controlsTimer);
    controls.classList.remove('away');
    if (controls.dataset.margin === 'no' && !controls.contains(document.activeElement)) {
      controlsTimer = setTimeout(function () { controls.classList.add('away'); }, 2000);
    }
  }
  stage.addEventListener('pointermove', showControls);

  // ---- Sound, and the keys the game does not get ---------------------------------

  // Browsers start sound only after a gesture, and creating the context
  // costs up to a second in a fresh browser: it is made on the first key,
  // click or touch that lets the browser start sound. A replay makes none.
  var audio = null;
  var audioListeners = [];
  var locked = !replay;
  // The codes of keys the game must not see: pressed while the game loads,
  // or the first gesture. Each is taken whole, its repeats and release too,
  // so the game reads the key as never pressed.
  var swallowed = {};

  function startAudio() {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      audio = new Context({latencyHint: 'interactive', sampleRate: SOUND_RATE});
    } catch (e) {
      audio = new Context({latencyHint: 'interactive'});
    }
    window.kazanamiAudio = audio;
    audio.addEventListener('statechange', function () {
      if (audio.state === 'running') audioListeners.forEach(function (f) { f(); });
    });
    if (audio.state === 'running') audioListeners.forEach(function (f) { f(); });
  }

  // Whether the event lets the browser start sound. A key that is not such
  // a gesture (Escape, a modifier) does not count as the first key.
  function isGesture(e) {
    if (navigator.userActivation) return navigator.userActivation.isActive;
    return e.type !== 'keydown' || !/^(Escape|Shift|Control|Alt|Meta|CapsLock|Fn)$/.test(e.key);
  }

  function gesture(e) {
    if (!isGesture(e)) return false;
    if (!locked) {
      // A context the browser suspended again resumes with the next one.
      if (audio && audio.state === 'suspended') audio.resume().catch(function () {});
      return false;
    }
    locked = false;
    press.hidden = true;
    if (!audio) startAudio();
    if (audio && audio.state !== 'running') audio.resume().catch(function () {});
    return true;
  }

  function swallow(e) {
    e.stopImmediatePropagation();
    // Keys must not scroll the page or press a focused button; the browser
    // keeps its own shortcuts.
    if (!e.ctrlKey && !e.metaKey && !e.altKey && e.code !== 'F5' && e.code !== 'F12') e.preventDefault();
  }

  window.addEventListener('keydown', function (e) {
    if (e.code === 'F11') {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
    }
    var first = gesture(e);
    // Keys pressed while the game loads are not the game's, also those the
    // browser hands over only once the loading is done.
    var early = !replay && (!running || e.timeStamp < runningSince);
    if (swallowed[e.code] || first || early) {
      swallowed[e.code] = true;
      swallow(e);
    }
  }, true);
  window.addEventListener('keyup', function (e) {
    if (swallowed[e.code]) {
      delete swallowed[e.code];
      swallow(e);
    }
  }, true);
  // A key let go while the page has not the focus sends no release.
  window.addEventListener('blur', function (e) {
    if (e.target === window) swallowed = {};
  });
  // A mouse press is a gesture, a touch only once it is lifted.
  ['pointerdown', 'pointerup'].forEach(function (type) {
    window.addEventListener(type, gesture, true);
  });

  // ---- Running the game -----------------------------------------------------------

  // ---- Online ------------------------------------------------------------------------

  // The relay is the server the page came from: its WebSocket is at the
  // page's folder, and so is the link a friend opens.
  var online = null;  // the match being played: {room} (null to create one)
  var pageFolder = new URL('./', location.href);
  var relayUrl = (pageFolder.protocol === 'https:' ? 'wss:' : 'ws:') + '//' + pageFolder.host + pageFolder.pathname;

  // Whether the server is a relay: after the first frame, so that it costs
  // the start nothing. A HEAD of the page itself, which no offline copy
  // answers; any other server, or none, keeps the control hidden.
  var relayKnown = false;
  function probeRelay() {
    if (replay || probeRelay.done) return;
    probeRelay.done = true;
    if (joining !== null) return showOnline();
    fetch(location.pathname, {method: 'HEAD', cache: 'no-store', credentials: 'same-origin'}).then(function (r) {
      if (r.headers.get('X-Kazanami-Relay') === '1') showOnline();
    }, function () {});
  }

  function showOnline() {
    relayKnown = true;
    onlineButton.hidden = online !== null;
    if (running) placeControls();
  }

  // The link to the room this page opened, which the page makes itself from
  // its own address and the room's code; null before there is one.
  var roomLink = null;

  // A line as the game's messages show outside text (kit/terminal.h):
  // control characters as \xNN, and Unicode's format characters and
  // separators as \uNNNN, since shown raw they reorder what is around them
  // (U+202E makes "gnp.exe" read "exe.png"), hide in it or break the line.
  // The game writes the relay's words so already; the page holds to the
  // rule whatever it is given to show.
  function asText(line) {
    return line.replace(/[\0-\x1f\x7f-\x9f]|[\p{Cf}\p{Zl}\p{Zp}]/gu, function (c) {
      var code = c.codePointAt(0);
      var hex = code.toString(16).toUpperCase();
      return code < 0xa0 ? '\\x' + ('0' + hex).slice(-2) : '\\u' + ('000' + hex).slice(-Math.max(4, hex.length));
    });
  }

  // The notice of the match, as the game says it (the same sentences as the
  // desktop game's window), always as text: the one line that is the room's
  // link, as the page made it, becomes a link with a button that copies it.
  // Whatever else looks like an address (the relay's words may) stays text.
  function showNotice(text) {
    matchNotice.textContent = '';
    matchNotice.hidden = text === '';
    text.split('\n').forEach(function (line, i) {
      if (i > 0) matchNotice.appendChild(document.createElement('br'));
      if (roomLink === null || line !== roomLink) {
        matchNotice.appendChild(document.createTextNode(asText(line)));
        return;
      }
      var a = document.createElement('a');
      a.href = line;
      a.textContent = line;
      a.id = 'link';
      a.target = '_blank';
      var copy = document.createElement('button');
      copy.id = 'copy';
      copy.textContent = 'Copy';
      copy.addEventListener('click', function () {
        var done = function () { copy.textContent = 'Copied'; };
        if (navigator.clipboard && window.isSecureContext) {
          navigator.clipboard.writeText(line).then(done, function () { selectLink(a); });
        } else {
          selectLink(a);
          try { if (document.execCommand('copy')) done(); } catch (e) {}
        }
        copy.blur();
      });
      matchNotice.appendChild(a);
      matchNotice.appendChild(copy);
    });
  }

  function selectLink(a) {
    var range = document.createRange();
    range.selectNodeContents(a);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  // What the game tells of the match beside its notice.
  function onlineNews(what, text) {
    if (what === 'room') {
      window.kazanamiRoom = text;
      // A code as the game checks them: six characters of its alphabet.
      var code = /^[2-9A-HJKMNP-Z]{6}$/.test(text) ? text : null;
      roomLink = code === null ? null : pageFolder.href + '?room=' + code;
    } else if (what === 'status') {
      var ms = text.split(' ');
      roundTrip.textContent = 'Round trip ' + ms[0] + ' ms, your opponent\u2019s ' + ms[1] + ' ms';
      roundTrip.hidden = false;
    } else if (what === 'record') {
      window.kazanamiRecord = text;
    } else if (what === 'ended') {
      window.kazanamiEnding = text;
      roomLink = null;
      showNotice(text);
      roundTrip.hidden = true;
    }
  }

  // Plays an online match: `room` to join one, null to create one. A game
  // still running is ended first; its end starts the match.
  var nextOnline = undefined;
  var quitGame = null;  // ends the game that runs, as closing its window would
  function playOnline(room) {
    if (running && !window.kazanamiDone) {
      nextOnline = room;
      if (quitGame) quitGame();
      return;
    }
    online = {room: room};
    again.hidden = newRoom.hidden = true;
    again.disabled = newRoom.disabled = true;
    dim.hidden = true;
    onlineButton.hidden = true;
    showNotice('');
    start();
  }
  onlineButton.addEventListener('click', function () {
    onlineButton.blur();
    playOnline(null);
  });
  newRoom.addEventListener('click', function () { playOnline(null); });

  function firstFrame(time) {
    window.kazanamiFirstFrame = time;
    performance.mark('Kazanami: first frame');
    running = true;
    runningSince = time;
    placeControls();
    loading.hidden = true;
    press.hidden = !locked;
    dim.hidden = true;
    again.hidden = true;
    again.disabled = false;
    again.textContent = 'Play again';
    newRoom.hidden = true;
    newRoom.disabled = false;
    if (!replay) offline();
    probeRelay();
    // Not during a match: its end offers a new room.
    onlineButton.hidden = !relayKnown || online !== null;
  }

  function ended(code, why) {
    window.kazanamiExitCode = code;
    window.kazanamiDone = true;
    loading.hidden = true;
    press.hidden = true;
    if (nextOnline !== undefined) {
      var room = nextOnline;
      nextOnline = undefined;
      return playOnline(room);
    }
    if (why) {
      message.textContent = why.split('\n').map(asText).join('\n');
      message.hidden = false;
    }
    if (online) {
      // After an online match, for whatever reason: a game here, or a new
      // room to invite a friend to.
      online = null;
      dim.hidden = false;
      again.hidden = newRoom.hidden = false;
      again.disabled = newRoom.disabled = false;
      again.focus();
    } else if (!replay && !why) {
      dim.hidden = false;
      again.hidden = false;
      again.focus();
    }
  }

  function fail(why) {
    console.error('kazanami: ' + why);
    ended(2, why);
  }

  var loaded = null;  // [program, data, script, runtime] once all are in

  function start() {
    window.kazanamiDone = false;
    running = false;
    runningSince = Infinity;
    audioListeners = [];
    var args = [];
    Object.keys(REPLAY_OPTIONS).forEach(function (k) {
      if (params.has(k)) args.push(REPLAY_OPTIONS[k], k === 'replay' ? SCRIPT_PATH : params.get(k));
    });
    if (online) {
      args.push('--online', relayUrl, '--link', pageFolder.href);
      if (online.room !== null) args.push('--room', online.room);
    }
    message.hidden = true;
    quitGame = null;
    createKazanami({
      arguments: args,
      kazanami: {frame: frame, show: show, firstFrame: firstFrame, finished: ended,
                 audio: function () { return audio; }, sound: sound,
                 onAudio: function (f) { audioListeners.push(f); },
                 notice: showNotice, online: onlineNews},
      instantiateWasm: function (imports, receive) {
        WebAssembly.instantiate(loaded[0], imports).then(function (instance) {
          receive(instance);
        }, function (e) {
          fail('This browser cannot run the game: ' + e);
        });
        return {};
      },
      getPreloadedPackage: function () { return loaded[1]; },
      preRun: [function (module) {
        if (loaded[2] !== null) module.FS.writeFile(SCRIPT_PATH, loaded[2]);
      }],
      // The runtime ends main by throwing ExitStatus through here; any
      // other exception out of the game ends up here too, where it would
      // otherwise be dropped silently.
      quit: function (status, error) {
        if (!(error && error.name === 'ExitStatus')) fail('the game stopped: ' + error);
        throw error;
      },
      // The runtime's own end for what the game cannot go on from: the page
      // says so rather than freeze on the last frame.
      onAbort: function (what) {
        fail('the game stopped: ' + what);
      },
      print: function (text) { console.log(text); },
      printErr: function (text) { console.error(text); },
    }).then(function (module) {
      quitGame = function () { module._kz_web_quit(); };
    }, function (e) {
      fail('This browser cannot run the game: ' + e);
    });
  }

  // Play again starts a new game at once: the program and the data are in.
  again.addEventListener('click', function () {
    again.disabled = true;
    newRoom.hidden = true;
    again.textContent = 'Loading…';
    showNotice('');
    roundTrip.hidden = true;
    start();
  });

  // The runtime's script, which the page loads beside it.
  var runtime = new Promise(function (resolve, reject) {
    if (window.createKazanami) return resolve();
    var tag = $('program');
    tag.addEventListener('load', function () { resolve(); });
    tag.addEventListener('error', function () { reject(new Error('cannot read ' + tag.src)); });
  });

  Promise.all([program, data, script, runtime]).then(function (results) {
    loaded = results;
    if (joining !== null) online = {room: joining};
    start();
    if (!replay) fetchSounds();
  }, function (e) {
    fail(e.message);
  });

  // ---- Offline ----------------------------------------------------------------------

  // After the first frame, so that it costs the start nothing: the service
  // worker keeps this version's files, and the next visit starts from them
  // with or without a network. A visit served from them asks the site for
  // a newer version, which the worker takes whole, for the visit after.
  function offline() {
    if (!('serviceWorker' in navigator) || offline.done) return;
    offline.done = true;
    setTimeout(function () {
      navigator.serviceWorker.register('sw.js').then(function (registration) {
        if (registration.active) return registration.update();
      }).catch(function (e) {
        console.warn('kazanami: no offline copy: ' + e);
      });
    }, 1000);
  }
})();
