// The web kit's side in the browser: the canvas, the browser's sound
// decoder, WebAudio voices, the display's frame callbacks, page visibility,
// gamepads and the console. web.cpp holds the rules; this file only reaches
// the browser. The calls marked async suspend the game's own frame loop
// (Asyncify) until the browser answers, so the game keeps its straight-line
// loop and its waits.
//
// The page hands the kit a `kazanami` object on the module: the canvas the
// frames go on, the page's AudioContext (null until the player's first
// gesture creates it) and callbacks for the page.

mergeInto(LibraryManager.library, {
  $KZ: {
    page: null,       // Module.kazanami, from the page
    frame: null,      // the 512 x 384 canvas the game's frames go on
    context2d: null,
    image: null,      // the ImageData the frame is put through
    imageAt: 0,
    replay: false,
    rate: 44100,      // the rate sounds are decoded at while there is no output
    mostSoundFile: 0, // the most bytes a sound file may have
    sounds: [],       // id -> {path, head, buffer, gain, volume, voices[]}
    decoder: null,    // the context sounds are decoded in
    decoding: false,
    ended: false,
    listeners: [],    // [target, type, handler] to remove at the end
    firstFrame: true,
    sockets: [],      // the WebSockets of web_socket.cpp, by number
    wsMostWaiting: 4096,     // messages received and not yet taken by the game
    wsMostUnsent: 262144,    // bytes the browser holds to send
    wsMostMessage: 4096,     // bytes in one message received

    listen: function(target, type, handler, options) {
      target.addEventListener(type, handler, options);
      KZ.listeners.push([target, type, handler, options]);
    },

    audio: function() {
      return KZ.page && KZ.page.audio ? KZ.page.audio() : null;
    },

    // The sounds are decoded one at a time, after the first frame: sound
    // waits for the player's first key anyway, and the browser's decoder
    // would otherwise take the processor from the pictures and the first
    // frames. Sounds the game already plays (the title music) go first.
    decodeNext: function() {
      if (KZ.decoding || KZ.ended || KZ.firstFrame) return;
      var waiting = KZ.sounds.filter(function(s) { return s && !s.buffer && !s.failed; });
      var s = waiting.filter(function(w) { return w.voices.some(function(v) { return v; }); })[0] || waiting[0];
      if (!s) return;
      KZ.decoding = true;
      var start = performance.now();
      var why = '';
      var done = function(buffer) {
        if (KZ.ended) return;
        KZ.decoding = false;
        if (buffer) {
          s.buffer = buffer;
          KZ.measure('Kazanami: sound ' + s.name, start);
          KZ.startVoices(s);
        } else {
          s.failed = true;
          console.log('Log.txt: sound: cannot decode ' + s.name + why);
        }
        KZ.decodeNext();
      };
      KZ.soundBytes(s).then(function(bytes) {
        // At the output's rate, or before there is an output at the rate it
        // is made with (web_media.h), so nothing is resampled while playing.
        var audio = KZ.audio();
        var rate = audio ? audio.sampleRate : KZ.rate;
        if (!KZ.decoder || KZ.decoder.sampleRate !== rate) KZ.decoder = new OfflineAudioContext(1, 1, rate);
        return KZ.decoder.decodeAudioData(bytes.buffer);
      }).then(done, function(e) {
        why = e && e.message ? ' (' + e.message + ')' : '';
        done(null);
      });
    },

    // The bytes of sound `s`, a copy of its own (decodeAudioData takes them
    // over): from the data, or for a sound known by its head alone, from the
    // page once they arrive, and only when they are no more than a sound
    // file may be and begin with the head that was checked.
    soundBytes: function(s) {
      if (!s.head) return Promise.resolve().then(function() { return FS.readFile(s.path); });
      return Promise.resolve(KZ.page.sound ? KZ.page.sound(s.name) : null).then(function(bytes) {
        var head = FS.readFile(s.path);
        if (!bytes) throw new Error('it did not come');
        if (bytes.length > KZ.mostSoundFile || bytes.length < head.length ||
            head.some(function(b, i) { return bytes[i] !== b; })) {
          throw new Error('it is not the file its head promised');
        }
        return bytes.slice();
      });
    },

    // Starts every voice of `s` that is waiting for sound to be allowed and
    // for the sound to be decoded: looped music, which is heard from its
    // beginning at that moment.
    startVoices: function(s) {
      var audio = KZ.audio();
      if (!s || !s.buffer || !audio || audio.state !== 'running') return;
      s.voices.forEach(function(v, voice) {
        if (!v || v.source) return;
        if (!s.gain) {
          s.gain = audio.createGain();
          s.gain.gain.value = s.volume;
          s.gain.connect(audio.destination);
        }
        var source = audio.createBufferSource();
        source.buffer = s.buffer;
        source.loop = v.loop;
        source.connect(s.gain);
        source.onended = function() { if (s.voices[voice] === v) s.voices[voice] = null; };
        v.source = source;
        source.start();
      });
    },

    stopVoice: function(v) {
      if (v && v.source) {
        v.source.onended = null;
        try { v.source.stop(); } catch (e) {}
      }
    },

    measure: function(name, start) {
      try { performance.measure(name, {start: start, end: performance.now()}); } catch (e) {}
    },
  },

  kz_web_init__deps: ['$KZ', '$FS'],
  kz_web_init: function(replay, rate, mostSoundFile) {
    performance.mark('Kazanami: kit started');
    KZ.page = Module['kazanami'] || {};
    KZ.frame = KZ.page.frame || document.createElement('canvas');
    KZ.frame.width = 512;
    KZ.frame.height = 384;
    KZ.context2d = KZ.frame.getContext('2d', {alpha: false});
    if (!KZ.context2d) return -1;
    KZ.image = null;
    KZ.firstFrame = true;
    KZ.replay = !!replay;
    KZ.rate = rate;
    KZ.mostSoundFile = mostSoundFile;
    if (KZ.page.onAudio) {
      KZ.page.onAudio(function() { KZ.sounds.forEach(KZ.startVoices); });
    }
    if (replay) return 0;
    var key = function(down) {
      return function(e) {
        // Repeats too: after a change of focus they tell that a key is still held.
        ccall('kz_web_key', null, ['string', 'string', 'number', 'number'],
              [e.code, e.key, down ? 1 : 0, e.repeat ? 1 : 0]);
        // Keys the game reads must not scroll the page or move the focus;
        // the browser keeps its own shortcuts.
        if (!e.ctrlKey && !e.metaKey && !e.altKey && e.code !== 'F5' && e.code !== 'F12') {
          e.preventDefault();
        }
      };
    };
    KZ.listen(window, 'keydown', key(true));
    KZ.listen(window, 'keyup', key(false));
    // No key-up comes for a key let go while the page has not the focus.
    KZ.listen(window, 'blur', function() { _kz_web_focus_lost(); });
    KZ.listen(window, 'focus', function() { _kz_web_focus_gained(); });
    KZ.listen(document, 'visibilitychange', function() {
      if (document.hidden) _kz_web_focus_lost(); else if (document.hasFocus()) _kz_web_focus_gained();
    });
    return 0;
  },

  kz_web_end__deps: ['$KZ', 'kz_web_ws_close'],
  kz_web_end: function() {
    KZ.ended = true;
    KZ.listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2], l[3]); });
    KZ.listeners = [];
    KZ.sounds.forEach(function(s) {
      if (!s) return;
      // Music still waiting for sound to be allowed must not start later.
      s.voices.forEach(KZ.stopVoice);
      s.voices = [];
      if (s.gain) s.gain.disconnect();
    });
    KZ.sounds = [];
    KZ.sockets.forEach(function(c, id) { _kz_web_ws_close(id); });
    KZ.sockets = [];
  },

  kz_web_now: function() {
    return performance.now();
  },

  // Async: the time of the next display frame, from its frame callback.
  // With `evenHidden`, a hidden page, which gets no display frames, wakes
  // on a timer instead (as often as the browser lets a hidden page's timers
  // run): an online match's clock runs on whatever the page does.
  kz_web_wait_frame__deps: ['$Asyncify'],
  kz_web_wait_frame: function(evenHidden) {
    return Asyncify.handleSleep(function(wakeUp) {
      var done = false, timer = 0;
      var wake = function(time) {
        if (done) return;
        done = true;
        clearTimeout(timer);
        wakeUp(time);
      };
      // Also a page hidden while it waits wakes, a little later.
      if (evenHidden) timer = setTimeout(function() { wake(performance.now()); }, document.hidden ? 16 : 100);
      requestAnimationFrame(wake);
    });
  },

  // Async: lets the browser handle its events once, without waiting for a
  // display frame.
  kz_web_yield__deps: ['$Asyncify'],
  kz_web_yield: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      var channel = new MessageChannel();
      channel.port1.onmessage = function() { wakeUp(0); };
      channel.port2.postMessage(0);
    });
  },

  kz_web_hidden: function() {
    return document.hidden ? 1 : 0;
  },

  // Async: returns once the page is visible again.
  kz_web_wait_visible__deps: ['$Asyncify'],
  kz_web_wait_visible: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      var seen = function() {
        if (document.hidden) return;
        document.removeEventListener('visibilitychange', seen);
        wakeUp(0);
      };
      document.addEventListener('visibilitychange', seen);
      seen();
    });
  },

  kz_web_present__deps: ['$KZ'],
  kz_web_present: function(rgba) {
    // The ImageData is a view of the frame in the module's memory, made
    // again only when the memory has grown (which replaces its buffer).
    if (!KZ.image || KZ.image.data.buffer !== HEAPU8.buffer || KZ.imageAt !== rgba) {
      KZ.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 512 * 384 * 4), 512, 384);
      KZ.imageAt = rgba;
    }
    KZ.context2d.putImageData(KZ.image, 0, 0);
    if (KZ.page.show) KZ.page.show(KZ.frame);
    if (KZ.firstFrame) {
      KZ.firstFrame = false;
      if (KZ.page.firstFrame) KZ.page.firstFrame(performance.now());
      if (!KZ.replay) setTimeout(KZ.decodeNext, 0);
    }
  },

  kz_web_measure__deps: ['$KZ'],
  kz_web_measure: function(name, start) {
    KZ.measure(UTF8ToString(name), start);
  },

  // Takes sound `id` from the file at `path`, which web.cpp has checked, or
  // with `head`, from the file whose head that is; it is decoded after the
  // first frame. A replay plays no sound and decodes none.
  kz_web_load_sound__deps: ['$KZ'],
  kz_web_load_sound: function(pathPtr, id, head) {
    var path = UTF8ToString(pathPtr);
    KZ.sounds[id] = {path: path, name: head ? path.slice(0, -'.head'.length) : path, head: !!head, buffer: null,
                     failed: KZ.replay, gain: null, volume: 1, voices: []};
  },

  kz_web_set_gain__deps: ['$KZ'],
  kz_web_set_gain: function(id, gain) {
    var s = KZ.sounds[id];
    if (!s) return;
    s.volume = gain;
    if (s.gain) s.gain.gain.value = gain;
  },

  // Starts `voice` of sound `id`, stopping what that voice still plays. A
  // one-shot sound is skipped while the browser has not yet allowed sound or
  // the sound is still being decoded (it would burst out later); looped
  // music starts and is heard from the moment both are done.
  kz_web_play__deps: ['$KZ'],
  kz_web_play: function(id, voice, loop) {
    var s = KZ.sounds[id];
    if (!s) return;
    KZ.stopVoice(s.voices[voice]);
    s.voices[voice] = null;
    var audio = KZ.audio();
    if (!loop && !(s.buffer && audio && audio.state === 'running')) return;
    s.voices[voice] = {loop: !!loop, source: null};
    KZ.startVoices(s);
  },

  kz_web_stop__deps: ['$KZ'],
  kz_web_stop: function(id) {
    var s = KZ.sounds[id];
    if (!s) return;
    s.voices.forEach(KZ.stopVoice);
    s.voices = [];
  },

  // Fills `out` with up to two connected gamepads, 38 numbers each: 17
  // buttons pressed (0 or 1), their 17 values and 4 axes. Returns how many.
  kz_web_read_pads: function(out) {
    var pads;
    // Pages that are not a secure context get no gamepads.
    try { pads = navigator.getGamepads ? navigator.getGamepads() : []; } catch (e) { return 0; }
    var n = 0;
    for (var i = 0; i < pads.length && n < 2; ++i) {
      var p = pads[i];
      if (!p || !p.connected) continue;
      var base = (out >> 3) + n * 38;
      for (var b = 0; b < 17; ++b) {
        var button = p.buttons[b];
        HEAPF64[base + b] = button && button.pressed ? 1 : 0;
        HEAPF64[base + 17 + b] = button ? button.value : 0;
      }
      for (var a = 0; a < 4; ++a) HEAPF64[base + 34 + a] = a < p.axes.length ? p.axes[a] : 0;
      ++n;
    }
    return n;
  },

  kz_web_console: function(text) {
    console.log(UTF8ToString(text));
  },

  kz_web_set_title: function(text) {
    document.title = UTF8ToString(text);
  },

  // Shows the game's icon as the page's icon.
  kz_web_set_icon: function(rgba, width, height) {
    var canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    var ctx = canvas.getContext('2d');
    var image = ctx.createImageData(width, height);
    image.data.set(HEAPU8.subarray(rgba, rgba + width * height * 4));
    ctx.putImageData(image, 0, 0);
    var link = document.querySelector('link[rel=icon]') || document.createElement('link');
    link.rel = 'icon';
    link.href = canvas.toDataURL('image/png');
    document.head.appendChild(link);
  },

  kz_web_random_seed: function() {
    return Date.now() >>> 0;
  },

  // ---- The browser's WebSocket (web_socket.cpp) ----
  // Each connection keeps what it received until the game takes it, and
  // why it closed; a connection is known by its number.

  kz_web_ws_open__deps: ['$KZ', '$kz_web_ws_fail'],
  kz_web_ws_open: function(urlPtr) {
    var url = UTF8ToString(urlPtr);
    var c = {socket: null, received: [], state: 0, error: ''};
    var id = KZ.sockets.length;
    KZ.sockets.push(c);
    try {
      c.socket = new WebSocket(url);
    } catch (e) {
      c.state = 2;
      c.error = e && e.message ? e.message : String(e);
      return id;
    }
    c.socket.binaryType = 'arraybuffer';
    c.socket.onopen = function() { if (c.state === 0) c.state = 1; };
    c.socket.onmessage = function(e) {
      // The browser cannot make a relay wait: one that sends far more than
      // the game takes (it takes a few hundred a frame) ends the connection
      // instead of filling the page's memory.
      if (c.received.length >= KZ.wsMostWaiting) {
        return kz_web_ws_fail(c, 'the relay sent more than the game can take');
      }
      // The relay speaks binary messages only; text is kept as bytes for
      // the game's decoder to refuse.
      var bytes = typeof e.data === 'string' ? new TextEncoder().encode(e.data) : new Uint8Array(e.data);
      // Nor does the game's memory take a message of any size: past the
      // native connection's bound, the connection ends as it does there.
      if (bytes.length > KZ.wsMostMessage) {
        return kz_web_ws_fail(c, 'the relay sent a message larger than any relay sends');
      }
      c.received.push(bytes);
    };
    // The browser says no more than that the connection failed or closed.
    c.socket.onerror = function() { if (!c.error) c.error = c.state === 0 ? 'no connection to ' + url : 'the connection failed'; };
    c.socket.onclose = function(e) {
      if (!c.error) c.error = c.state === 0 ? 'no connection to ' + url : 'closed (' + e.code + ')';
      c.state = 2;
    };
    return id;
  },

  kz_web_ws_state__deps: ['$KZ'],
  kz_web_ws_state: function(id) {
    var c = KZ.sockets[id];
    return c ? c.state : 2;
  },

  kz_web_ws_send__deps: ['$KZ', '$kz_web_ws_fail'],
  kz_web_ws_send: function(id, bytes, size) {
    var c = KZ.sockets[id];
    if (!c || c.state !== 1) return;
    // A relay that reads nothing would have the browser keep all of it.
    if (c.socket.bufferedAmount > KZ.wsMostUnsent) {
      return kz_web_ws_fail(c, 'the relay takes nothing that is sent to it');
    }
    try { c.socket.send(HEAPU8.slice(bytes, bytes + size)); } catch (e) {}
  },

  // Ends a connection that broke the page's bounds, with why.
  $kz_web_ws_fail: function(c, why) {
    c.error = why;
    c.state = 2;
    c.received = [];
    if (c.socket) {
      c.socket.onclose = c.socket.onmessage = c.socket.onerror = c.socket.onopen = null;
      try { c.socket.close(); } catch (e) {}
    }
  },

  // The size of the next message received, or -1 for none.
  kz_web_ws_next_size__deps: ['$KZ'],
  kz_web_ws_next_size: function(id) {
    var c = KZ.sockets[id];
    return c && c.received.length ? c.received[0].length : -1;
  },

  kz_web_ws_take__deps: ['$KZ'],
  kz_web_ws_take: function(id, out) {
    var c = KZ.sockets[id];
    if (!c || !c.received.length) return;
    HEAPU8.set(c.received.shift(), out);
  },

  kz_web_ws_error__deps: ['$KZ'],
  kz_web_ws_error: function(id, out, size) {
    var c = KZ.sockets[id];
    stringToUTF8(c ? c.error : 'no such connection', out, size);
  },

  kz_web_ws_close__deps: ['$KZ'],
  kz_web_ws_close: function(id) {
    var c = KZ.sockets[id];
    if (!c) return;
    c.state = 2;
    c.received = [];
    if (c.socket) {
      c.socket.onclose = c.socket.onmessage = c.socket.onerror = c.socket.onopen = null;
      try { c.socket.close(); } catch (e) {}
    }
  },

  // The notice of a program that plays the frames itself (kit/sim.h), for
  // the page to show beside the picture: never drawn into the frame.
  kz_web_notice__deps: ['$KZ'],
  kz_web_notice: function(text) {
    if (KZ.page.notice) KZ.page.notice(UTF8ToString(text));
  },

  // Something about an online match the page shows or keeps (web.h).
  kz_web_online__deps: ['$KZ'],
  kz_web_online: function(what, text) {
    if (KZ.page.online) KZ.page.online(UTF8ToString(what), UTF8ToString(text));
  },

  kz_web_finished: function(code, message) {
    var page = Module['kazanami'];
    if (page && page.finished) page.finished(code, UTF8ToString(message));
  },
});
