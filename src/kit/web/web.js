// The web kit's side in the browser: the canvas, the browser's image and
// sound decoders, WebAudio voices, the display's frame callbacks, page
// visibility, gamepads and the console. web.cpp holds the rules; this file
// only reaches the browser. The calls marked async suspend the game's own
// frame loop (Asyncify) until the browser answers, so the game keeps its
// straight-line loop and its waits.
//
// The page hands the kit a `kazanami` object on the module: the canvas, the
// page's AudioContext (null until created) and callbacks for the page.

mergeInto(LibraryManager.library, {
  $KZ: {
    page: null,       // Module.kazanami, from the page
    canvas: null,
    context2d: null,
    image: null,      // the ImageData the frame is put through
    imageAt: 0,
    gl: null,         // WebGL context that reads decoded pictures back
    sounds: [],       // id -> {buffer, gain, voices[]}
    listeners: [],    // [target, type, handler] to remove at the end
    firstFrame: true,

    listen: function(target, type, handler, options) {
      target.addEventListener(type, handler, options);
      KZ.listeners.push([target, type, handler, options]);
    },

    // Exact RGBA of a decoded picture. A 2D canvas stores premultiplied
    // alpha, which changes the colour of partly transparent pixels and
    // loses it under alpha 0; a WebGL texture uploaded without
    // premultiplying or colour conversion and read back keeps every byte.
    readPixels: function(bitmap, dest) {
      if (KZ.gl === null) {
        var c = new OffscreenCanvas(1, 1);
        KZ.gl = c.getContext('webgl', {premultipliedAlpha: false, antialias: false}) || false;
      }
      var gl = KZ.gl;
      if (gl && bitmap.width <= gl.getParameter(gl.MAX_TEXTURE_SIZE) &&
          bitmap.height <= gl.getParameter(gl.MAX_TEXTURE_SIZE)) {
        var texture = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, texture);
        gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
        gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
        gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
        var framebuffer = gl.createFramebuffer();
        gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
        gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
        var ok = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
        if (ok) gl.readPixels(0, 0, bitmap.width, bitmap.height, gl.RGBA, gl.UNSIGNED_BYTE, dest);
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        gl.deleteFramebuffer(framebuffer);
        gl.deleteTexture(texture);
        if (ok && gl.getError() === gl.NO_ERROR) return true;
      }
      // Without WebGL (or for a picture larger than its textures) the pixels
      // come through a 2D canvas: exact for opaque pixels and for fully
      // transparent black, but partly transparent ones may differ.
      if (!KZ.warnedNoGl) {
        KZ.warnedNoGl = true;
        console.warn('Kazanami: no WebGL for ' + bitmap.width + ' x ' + bitmap.height +
                     ' pictures; they are read through a 2D canvas');
      }
      var canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      var ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      dest.set(ctx.getImageData(0, 0, bitmap.width, bitmap.height).data);
      return true;
    },

    audio: function() {
      return KZ.page && KZ.page.audio ? KZ.page.audio() : null;
    },

    // Every sound file in the data starts decoding at once, in parallel with
    // the pictures, so the game's loads find them done.
    decodeSounds: function() {
      KZ.decoded = {};
      var audio = KZ.audio();
      // Decoding at the output's rate resamples once, here, not while playing.
      var decoder = audio || new OfflineAudioContext(1, 1, 44100);
      var visit = function(dir) {
        FS.readdir(dir).forEach(function(name) {
          if (name === '.' || name === '..') return;
          var path = (dir === '/' ? '' : dir) + '/' + name;
          // The runtime's own folders hold devices, no data.
          if (path === '/dev' || path === '/proc' || path === '/tmp') return;
          var node = FS.stat(path);
          if (FS.isDir(node.mode)) {
            visit(path);
          } else if (/\.(wav|flac)$/i.test(name) && FS.isFile(node.mode)) {
            // decodeAudioData takes the buffer over, so it gets a copy.
            var bytes = FS.readFile(path).slice().buffer;
            KZ.decoded[path] = decoder.decodeAudioData(bytes).then(null, function() { return null; });
          }
        });
      };
      visit('/');
    },
  },

  kz_web_init__deps: ['$KZ', '$FS'],
  kz_web_init: function(replay) {
    KZ.page = Module['kazanami'] || {};
    KZ.canvas = KZ.page.canvas || document.querySelector('canvas');
    if (!KZ.canvas) return -1;
    KZ.canvas.width = 512;
    KZ.canvas.height = 384;
    KZ.context2d = KZ.canvas.getContext('2d', {alpha: false});
    KZ.image = null;
    KZ.firstFrame = true;
    KZ.decodeSounds();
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

  kz_web_end__deps: ['$KZ'],
  kz_web_end: function() {
    KZ.listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2], l[3]); });
    KZ.listeners = [];
    KZ.sounds.forEach(function(s) {
      if (!s) return;
      s.voices.forEach(function(v) { if (v) { v.onended = null; try { v.stop(); } catch (e) {} } });
      // Music still waiting for sound to be allowed must not start later.
      s.voices = [];
      if (s.gain) s.gain.disconnect();
    });
    KZ.sounds = [];
  },

  kz_web_now: function() {
    return performance.now();
  },

  // Async: the time of the next display frame, from its frame callback.
  kz_web_wait_frame__deps: ['$Asyncify'],
  kz_web_wait_frame: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      requestAnimationFrame(function(time) { wakeUp(time); });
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
    if (KZ.firstFrame) {
      KZ.firstFrame = false;
      if (KZ.page.firstFrame) KZ.page.firstFrame(performance.now());
    }
  },

  // Async: decodes the PNG at `path` with the browser's decoder into fresh
  // memory of width * height RGBA pixels; 0 when the file is missing, not a
  // picture, or not exactly width x height. The size is read before the
  // pixels are decoded, so a wrong picture costs no decoding.
  kz_web_decode_png__deps: ['$Asyncify', '$KZ', '$FS', 'malloc', 'free'],
  kz_web_decode_png: function(pathPtr, width, height) {
    var path = UTF8ToString(pathPtr);
    return Asyncify.handleSleep(function(wakeUp) {
      var bytes;
      try { bytes = FS.readFile(path); } catch (e) { wakeUp(0); return; }
      var blob = new Blob([bytes], {type: 'image/png'});
      var url = URL.createObjectURL(blob);
      var probe = new Image();
      probe.onerror = function() { URL.revokeObjectURL(url); wakeUp(0); };
      probe.onload = function() {
        URL.revokeObjectURL(url);
        if (probe.naturalWidth !== width || probe.naturalHeight !== height) { wakeUp(0); return; }
        createImageBitmap(blob, {premultiplyAlpha: 'none', colorSpaceConversion: 'none'})
          .then(function(bitmap) {
            var size = width * height * 4;
            var ptr = _malloc(size);
            if (!ptr) { bitmap.close(); wakeUp(0); return; }
            var ok = false;
            try { ok = KZ.readPixels(bitmap, HEAPU8.subarray(ptr, ptr + size)); } catch (e) {}
            bitmap.close();
            if (!ok) { _free(ptr); ptr = 0; }
            wakeUp(ptr);
          }, function() { wakeUp(0); });
      };
      probe.src = url;
    });
  },

  // Async: decodes a sound file with the browser's decoder and keeps it as
  // sound `id`. 1 on success, 0 when it cannot be read or decoded.
  kz_web_load_sound__deps: ['$Asyncify', '$KZ', '$FS'],
  kz_web_load_sound: function(pathPtr, id) {
    var path;
    try { path = FS.lookupPath(UTF8ToString(pathPtr), {}).path; } catch (e) { return 0; }
    return Asyncify.handleSleep(function(wakeUp) {
      var decoding = KZ.decoded[path];
      if (!decoding) { wakeUp(0); return; }
      decoding.then(function(buffer) {
        if (!buffer) { wakeUp(0); return; }
        KZ.sounds[id] = {buffer: buffer, gain: null, voices: [], volume: 1};
        wakeUp(1);
      });
    });
  },

  kz_web_set_gain__deps: ['$KZ'],
  kz_web_set_gain: function(id, gain) {
    var s = KZ.sounds[id];
    if (!s) return;
    s.volume = gain;
    if (s.gain) s.gain.gain.value = gain;
  },

  // Starts `voice` of sound `id`, stopping what that voice still plays. A
  // one-shot sound is skipped while the browser has not yet allowed sound
  // (it would burst out later); looped music starts and is heard from the
  // moment sound is allowed.
  kz_web_play__deps: ['$KZ'],
  kz_web_play: function(id, voice, loop) {
    var s = KZ.sounds[id];
    var audio = KZ.audio();
    if (!s || !audio) return;
    var allowed = audio.state === 'running';
    if (!loop && !allowed) return;
    if (!s.gain) {
      s.gain = audio.createGain();
      s.gain.gain.value = s.volume;
      s.gain.connect(audio.destination);
    }
    var old = s.voices[voice];
    if (old) { old.onended = null; try { old.stop(); } catch (e) {} }
    var source = audio.createBufferSource();
    source.buffer = s.buffer;
    source.loop = !!loop;
    source.connect(s.gain);
    source.onended = function() { if (s.voices[voice] === source) s.voices[voice] = null; };
    s.voices[voice] = source;
    if (allowed) {
      source.start();
    } else {
      var begin = function() {
        if (audio.state !== 'running') return;
        audio.removeEventListener('statechange', begin);
        if (s.voices[voice] === source) source.start();
      };
      audio.addEventListener('statechange', begin);
    }
  },

  kz_web_stop__deps: ['$KZ'],
  kz_web_stop: function(id) {
    var s = KZ.sounds[id];
    if (!s) return;
    s.voices.forEach(function(v) { if (v) { v.onended = null; try { v.stop(); } catch (e) {} } });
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

  kz_web_finished__deps: ['$KZ'],
  kz_web_finished: function(code) {
    var page = Module['kazanami'];
    if (page && page.finished) page.finished(code);
  },
});
