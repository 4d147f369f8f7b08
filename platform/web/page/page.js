// The page's side of zarnreq-web, run once when the script loads: it finds
// the element with id "zarnreq", puts the canvas in it, fetches the typeface,
// starts the program (a fresh instance for each run), passes keys and pastes
// to it and shows what it draws, reports and writes. The element's attributes
// set it up: data-aspect="none" shows the 400 lines one pixel per dot
// instead of at 4:3, and data-submit names an address that receives each
// request as one POST.
(function () {
  'use strict';
  const root = document.getElementById('zarnreq');
  if (!root) return;
  // The wasm and the typeface lie beside this script.
  const base = new URL('.', document.currentScript.src);
  const fileUrl = (name) => new URL(name, base).href;
  const submitUrl = root.getAttribute('data-submit');

  const canvas = document.createElement('canvas');
  canvas.style.imageRendering = 'pixelated';
  canvas.style.display = 'block';
  canvas.style.margin = '0 auto';
  const status = document.createElement('p');
  status.className = 'zarnreq-status';
  const report = document.createElement('pre');
  report.className = 'zarnreq-report';
  report.hidden = true;
  const download = document.createElement('a');
  download.hidden = true;
  const again = document.createElement('button');
  again.textContent = 'Run again';
  again.hidden = true;
  root.append(canvas, status, download, report, again);
  const context = canvas.getContext('2d', {alpha: false});

  // What the page has seen, for anyone who looks: the frame on the canvas,
  // the time of the first one and the status the last run ended with.
  const seen = {frame: 0, firstFrameMs: null, ended: null};
  root.zarnreq = seen;

  let program = null;  // the running instance, once it has started
  let image = null;    // the canvas's pixels in the instance's memory
  let flashUntil = 0;

  function say(text) {
    status.textContent = text;
  }

  // The canvas is enlarged by whole multiples of its own pixels on the
  // screen's pixels, as far as the element's width and the window's height
  // allow; where not even one fits, it is shrunk to what does.
  function fit() {
    if (!canvas.width) return;
    const ratio = window.devicePixelRatio || 1;
    let below = 16;
    for (const element of root.children) {
      if (element !== canvas) below += element.offsetHeight;
    }
    const room = Math.min(root.clientWidth * ratio / canvas.width,
                          (window.innerHeight - below) * ratio / canvas.height);
    const scale = room >= 1 ? Math.floor(room) : Math.max(room, 0.1);
    canvas.style.width = scale * canvas.width / ratio + 'px';
    canvas.style.height = scale * canvas.height / ratio + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);

  // What the program calls (web_host.cpp).
  function pageFor(instance) {
    return {
      lines: () => (root.getAttribute('data-aspect') === 'none' ? 400 : 540),
      start(heap, pixels, width, height) {
        canvas.width = width;
        canvas.height = height;
        image = new ImageData(new Uint8ClampedArray(heap.buffer, pixels, width * height * 4),
                              width, height);
        fit();
        program = instance;
      },
      draw(firstRow, rows, frame) {
        context.putImageData(image, 0, 0, 0, firstRow, image.width, rows);
        seen.frame = frame;
        if (seen.firstFrameMs === null) seen.firstFrameMs = performance.now();
      },
      flash() {
        canvas.style.filter = 'brightness(1.8)';
        flashUntil = performance.now() + 120;
        setTimeout(() => {
          if (performance.now() >= flashUntil) canvas.style.filter = '';
        }, 130);
      },
      toggleFullscreen() {
        if (document.fullscreenElement) {
          document.exitFullscreen();
        } else if (root.requestFullscreen) {
          root.requestFullscreen().catch(() => {});
        }
      },
      report(text) {
        report.hidden = false;
        report.textContent += text;
      },
      saved(name) {
        const blob = new Blob([instance.FS.readFile(name)], {type: 'application/octet-stream'});
        if (download.href) URL.revokeObjectURL(download.href);
        download.href = URL.createObjectURL(blob);
        download.download = 'zarn.req';
        download.textContent = 'zarn.req (' + blob.size + ' bytes)';
        download.hidden = false;
        download.click();
        if (submitUrl) submit(blob);
      },
      end(status) {
        program = null;
        seen.ended = status;
        again.hidden = false;
        if (status !== 0) say('The program ended with status ' + status + '.');
      },
    };
  }

  // One POST of the file's bytes. A server of another origin must allow it
  // (CORS): the browser asks first, and sends nothing where it is not allowed.
  function submit(blob) {
    say('Sending the request to ' + submitUrl + ' ...');
    fetch(submitUrl, {method: 'POST', body: blob, headers: {'Content-Type': 'application/octet-stream'}})
        .then((response) => {
          if (response.ok) {
            say('The request arrived at ' + submitUrl + '.');
          } else {
            say('The request was refused by ' + submitUrl + ': HTTP ' + response.status + ' ' +
                response.statusText + '.');
          }
        })
        .catch(() => {
          say('The request did not reach ' + submitUrl +
              ': it cannot be reached, or it does not take requests from this page (CORS).');
        });
  }

  function modifiers(event) {
    return (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.shiftKey ? 4 : 0) |
           (event.metaKey ? 8 : 0);
  }

  // Keys typed into a field of the page around the program stay there.
  function typingElsewhere(event) {
    const t = event.target;
    return t instanceof HTMLElement && t !== document.body &&
           (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName));
  }

  document.addEventListener('keydown', (event) => {
    if (!program || event.isComposing || typingElsewhere(event)) return;
    program.stringToUTF8(event.key, program._zr_key_name(), 64);
    program.stringToUTF8(event.code, program._zr_key_code(), 32);
    if (program._zr_key(modifiers(event))) event.preventDefault();
  });

  document.addEventListener('paste', (event) => {
    if (!program || typingElsewhere(event)) return;
    event.preventDefault();
    // In pieces that fit the program's buffer, each whole characters.
    const characters = Array.from(event.clipboardData.getData('text/plain'));
    const size = program._zr_paste_size();
    const step = Math.floor((size - 1) / 4);
    for (let at = 0; at < characters.length; at += step) {
      const piece = characters.slice(at, at + step).join('');
      program._zr_paste(program.stringToUTF8(piece, program._zr_paste_buffer(), size));
    }
  });

  // Compiled once; each run is a new instance with memory of its own.
  const compiled = fetch(fileUrl('zarnreq-web.wasm')).then((response) => {
    if (!response.ok) throw new Error('zarnreq-web.wasm: HTTP ' + response.status);
    return WebAssembly.compileStreaming ? WebAssembly.compileStreaming(response)
                                        : response.arrayBuffer().then(WebAssembly.compile);
  });

  // The typeface, or null when the server has none: the program then says so.
  function fetchFont() {
    return fetch(fileUrl('broadway.fnt'))
        .then((response) => (response.ok ? response.arrayBuffer() : null))
        .catch(() => null);
  }

  function run() {
    again.hidden = true;
    report.hidden = true;
    report.textContent = '';
    seen.ended = null;
    say('');
    Promise.all([compiled, fetchFont()]).then(([module, font]) => {
      const instance = {
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(module, imports).then((made) => receive(made));
          return {};
        },
        preRun: [() => {
          if (font) instance.FS.writeFile('broadway.fnt', new Uint8Array(font));
        }],
        print: () => {},
        printErr: (text) => console.warn(text),
      };
      instance.page = pageFor(instance);
      ZarnreqWeb(instance);
    }).catch((error) => say('The program cannot start: ' + error.message));
  }
  again.addEventListener('click', run);
  run();
})();
