// The page's side of the web backend (web_backend.cpp), linked with
// --js-library. Every function runs on the browser's main thread, called
// synchronously from the intro's worker. The page (web/index.html) holds the
// canvas #screen and the box #box; it sets Module.vantorelAudio to its
// AudioContext and worklet node once a click has started the sound.
mergeInto(LibraryManager.library, {
  $VantorelPage: {
    events: [],         // [kind, key, repeat, width, height, 0]
    listening: false,
    context: null,
    image: null,
    rgba: 0,
    pending: 0,
    request: 0,
    boxUp: false,
    boxAnswered: false,

    // keyCode is the window system's virtual-key number for the keys the
    // intro knows; keys without one are VK_NONAME's.
    keyDown: function(event) {
      var page = VantorelPage;
      if (page.boxUp) {
        // Enter, Space and Escape answer the box as its OK does.
        if (event.key === 'Enter' || event.key === ' ' || event.key === 'Escape') {
          page.boxAnswered = true;
          event.preventDefault();
        }
        return;
      }
      if (event.ctrlKey || event.metaKey || event.altKey || /^F\d+$/.test(event.key)) {
        return;  // the browser's own
      }
      event.preventDefault();
      page.events.push([1, event.keyCode || 0xFC, event.repeat ? 1 : 0, 0, 0, 0]);
    },

    visibility: function() {
      if (document.hidden) {
        VantorelPage.events.push([2, 0, 0, 0, 0, 0]);
      } else {
        VantorelPage.events.push([3, 0, 0, window.innerWidth, window.innerHeight, 0]);
      }
    },

    pageHide: function() {
      VantorelPage.events.push([4, 0, 0, 0, 0, 0]);
    },

    // Once a display refresh: the flip's frame, if one waits, onto the canvas.
    frame: function() {
      var page = VantorelPage;
      page.request = 0;
      if (!page.image) {
        return;
      }
      var word = page.pending >> 2;
      if (Atomics.load(HEAP32, word) !== 0) {
        page.image.data.set(HEAPU8.subarray(page.rgba, page.rgba + page.image.data.length));
        page.context.putImageData(page.image, 0, 0);
        Atomics.store(HEAP32, word, 0);
        Atomics.notify(HEAP32, word);
      }
      page.request = requestAnimationFrame(page.frame);
    },

    canvas: function() {
      return document.getElementById('screen');
    },
  },

  vantorel_web_open_display__deps: ['$VantorelPage'],
  vantorel_web_open_display__proxy: 'sync',
  vantorel_web_open_display__sig: 'i',
  vantorel_web_open_display: function() {
    var canvas = VantorelPage.canvas();
    var context = canvas ? canvas.getContext('2d', {alpha: false}) : null;
    if (!context) {
      return 0;
    }
    VantorelPage.context = context;
    return 1;
  },

  vantorel_web_set_mode__deps: ['$VantorelPage'],
  vantorel_web_set_mode__proxy: 'sync',
  vantorel_web_set_mode__sig: 'iiiii',
  vantorel_web_set_mode: function(width, height, rgba, pending) {
    var page = VantorelPage;
    if (!page.context) {
      return 0;
    }
    var canvas = page.canvas();
    canvas.width = width;
    canvas.height = height;
    page.context.fillStyle = '#000';
    page.context.fillRect(0, 0, width, height);
    page.image = page.context.createImageData(width, height);
    page.rgba = rgba;
    page.pending = pending;
    if (!page.request) {
      page.request = requestAnimationFrame(page.frame);
    }
    return 1;
  },

  vantorel_web_close_display__deps: ['$VantorelPage'],
  vantorel_web_close_display__proxy: 'sync',
  vantorel_web_close_display__sig: 'v',
  vantorel_web_close_display: function() {
    var page = VantorelPage;
    if (page.request) {
      cancelAnimationFrame(page.request);
      page.request = 0;
    }
    page.image = null;
    page.context = null;
  },

  vantorel_web_open_window__deps: ['$VantorelPage'],
  vantorel_web_open_window__proxy: 'sync',
  vantorel_web_open_window__sig: 'ii',
  vantorel_web_open_window: function(title) {
    var page = VantorelPage;
    if (!page.canvas()) {
      return 0;
    }
    document.title = UTF8ToString(title);
    if (!page.listening) {
      window.addEventListener('keydown', page.keyDown);
      document.addEventListener('visibilitychange', page.visibility);
      window.addEventListener('pagehide', page.pageHide);
      page.listening = true;
    }
    return 1;
  },

  vantorel_web_close_window__deps: ['$VantorelPage'],
  vantorel_web_close_window__proxy: 'sync',
  vantorel_web_close_window__sig: 'v',
  vantorel_web_close_window: function() {
    var page = VantorelPage;
    if (page.listening) {
      window.removeEventListener('keydown', page.keyDown);
      document.removeEventListener('visibilitychange', page.visibility);
      window.removeEventListener('pagehide', page.pageHide);
      page.listening = false;
    }
    page.events.length = 0;
  },

  vantorel_web_screen_size__proxy: 'sync',
  vantorel_web_screen_size__sig: 'vii',
  vantorel_web_screen_size: function(width, height) {
    HEAP32[width >> 2] = window.innerWidth;
    HEAP32[height >> 2] = window.innerHeight;
  },

  vantorel_web_take_events__deps: ['$VantorelPage'],
  vantorel_web_take_events__proxy: 'sync',
  vantorel_web_take_events__sig: 'iii',
  vantorel_web_take_events: function(events, capacity) {
    var taken = VantorelPage.events.splice(0, capacity);
    for (var i = 0; i < taken.length; ++i) {
      HEAP32.set(taken[i], (events >> 2) + 6 * i);
    }
    return taken.length;
  },

  vantorel_web_close_pending__deps: ['$VantorelPage'],
  vantorel_web_close_pending__proxy: 'sync',
  vantorel_web_close_pending__sig: 'i',
  vantorel_web_close_pending: function() {
    return VantorelPage.events.some(function(event) { return event[0] === 4; }) ? 1 : 0;
  },

  vantorel_web_show_box__deps: ['$VantorelPage'],
  vantorel_web_show_box__proxy: 'sync',
  vantorel_web_show_box__sig: 'viii',
  vantorel_web_show_box: function(text, caption, errorIcon) {
    var page = VantorelPage;
    var box = document.getElementById('box');
    box.querySelector('.caption').textContent = UTF8ToString(caption);
    box.querySelector('.text').textContent = UTF8ToString(text);
    box.classList.toggle('error', errorIcon !== 0);
    var ok = box.querySelector('button');
    ok.onclick = function() { page.boxAnswered = true; };
    page.boxAnswered = false;
    page.boxUp = true;
    box.hidden = false;
    ok.focus();
  },

  vantorel_web_box_answered__deps: ['$VantorelPage'],
  vantorel_web_box_answered__proxy: 'sync',
  vantorel_web_box_answered__sig: 'i',
  vantorel_web_box_answered: function() {
    return VantorelPage.boxAnswered ? 1 : 0;
  },

  vantorel_web_hide_box__deps: ['$VantorelPage'],
  vantorel_web_hide_box__proxy: 'sync',
  vantorel_web_hide_box__sig: 'v',
  vantorel_web_hide_box: function() {
    document.getElementById('box').hidden = true;
    VantorelPage.boxUp = false;
  },

  vantorel_web_set_cursor__deps: ['$VantorelPage'],
  vantorel_web_set_cursor__proxy: 'sync',
  vantorel_web_set_cursor__sig: 'vi',
  vantorel_web_set_cursor: function(shown) {
    var canvas = VantorelPage.canvas();
    if (canvas) {
      canvas.style.cursor = shown ? '' : 'none';
    }
  },

  // The worklet reads the control block from the memory the page gave it.
  vantorel_web_open_audio__proxy: 'sync',
  vantorel_web_open_audio__sig: 'iiii',
  vantorel_web_open_audio: function(block, framesPerSecond, channels) {
    var audio = Module['vantorelAudio'];
    if (!audio || audio.context.sampleRate !== framesPerSecond || channels !== 2) {
      return 0;
    }
    audio.node.port.postMessage({block: block});
    return 1;
  },

  vantorel_web_close_audio__proxy: 'sync',
  vantorel_web_close_audio__sig: 'v',
  vantorel_web_close_audio: function() {
    var audio = Module['vantorelAudio'];
    if (audio) {
      audio.node.port.postMessage({block: 0});
    }
  },
});
