#!/usr/bin/python3
"""Time WebKitGTK loading a slide page of many text boxes marked to be fitted
(data-fit, each holding more lines than its box) beside the same page with
no box marked, with the page frame (style sheet and script) of each tool.

Usage: xvfb-run -a /usr/bin/python3 slide_fit_load.py [--boxes N,N] [--runs R] DECK TOOL...
  DECK   a .ppt whose first slide's page gives the frame (tests/fixtures/render/outlined-bodies.ppt)
  TOOL   a tavix_preview_page binary (say, one built before a change and one after)
  boxes  boxes on the slide (default 100,10000)
  runs   loads of each page, the median is printed (default 3)
(needs the Debian packages python3-gi and gir1.2-webkit2-4.1)

Kinds: `marked` (every box marked and overflowing), `outlined` (the same, each
box drawn as an SVG outline with its text in a wrapper), `ordinary` (the same
boxes, none marked). A load is timed by the page's own clock, from the start of
its navigation to the second animation frame after its load event and the
fonts, so it holds the page's fitting; each page is loaded in a new web view.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import warnings

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

DONE = ("(()=>{const go=()=>document.fonts.ready.then(()=>requestAnimationFrame(()=>"
        "requestAnimationFrame(()=>{window.__t=performance.now()})));if(document.readyState==='complete')go();"
        "else addEventListener('load',go);return 1})()")
POLL = "window.__t===undefined?-1:window.__t"


def page(head, boxes, kind):
    out = [head, '<div class="slide" style="width:720pt;height:540pt;background-color:#ffffff">']
    for i in range(boxes):
        x, y = i % 100 * 7, i // 100 % 130 * 4
        mark = '' if kind == 'ordinary' else ' data-fit="1"'
        out.append('<div class="shape"%s style="left:%dpt;top:%dpt;width:60pt;height:30pt;display:flex;'
                   'flex-direction:column;justify-content:flex-start;padding:3.6pt 7.2pt 3.6pt 7.2pt;'
                   'overflow:visible;">' % (mark, x, y))
        paras = ''.join('<p style="line-height:1.2;"><span style="font-size:18pt;">Line %d</span></p>' % k
                        for k in range(4))
        if kind == 'outlined':
            out.append('<svg viewBox="0 0 100 100" preserveAspectRatio="none" style="position:absolute;left:0;'
                       'top:0;width:100%;height:100%;overflow:visible"><path d="M50 0 L100 50 L50 100 L0 50 Z" '
                       'fill="#d0e0f0" fill-rule="evenodd"/></svg><div style="position:relative">' + paras + '</div>')
        else:
            out.append(paras)
        out.append('</div>')
    out.append('</div></body></html>')
    return ''.join(out)


def load_time(path):
    win = Gtk.OffscreenWindow()
    win.set_default_size(1300, 1000)
    view = WebKit2.WebView()
    view.set_size_request(1300, 1000)
    win.add(view)
    win.show_all()
    state = {'t': None}

    def polled(v, res, _):
        t = v.run_javascript_finish(res).get_js_value().to_double()
        if t >= 0:
            state['t'] = t / 1000
            Gtk.main_quit()
        else:
            GLib.timeout_add(20, lambda: (v.run_javascript(POLL, None, polled, None), False)[1])

    def loaded(v, ev):
        if ev == WebKit2.LoadEvent.FINISHED:
            v.run_javascript(DONE, None, lambda v, res, _: v.run_javascript(POLL, None, polled, None), None)

    view.connect('load-changed', loaded)
    view.load_uri('file://' + path)
    GLib.timeout_add(600000, Gtk.main_quit)
    Gtk.main()
    win.destroy()
    return state['t'] if state['t'] is not None else 600.0


def main():
    warnings.simplefilter("ignore", DeprecationWarning)
    ap = argparse.ArgumentParser()
    ap.add_argument('--boxes', default='100,10000')
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('deck')
    ap.add_argument('tools', nargs='+')
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        for tool in a.tools:
            frame = subprocess.run([tool, a.deck, '0'], capture_output=True, text=True, check=True).stdout
            head = frame[:frame.index('<body>') + len('<body>')]
            for n in [int(v) for v in a.boxes.split(',')]:
                for kind in ('marked', 'outlined', 'ordinary'):
                    path = os.path.join(tmp, 'p-%s-%d.html' % (kind, n))
                    with open(path, 'w', encoding='utf-8') as f:
                        f.write(page(head, n, kind))
                    t = statistics.median(load_time(path) for _ in range(a.runs))
                    print('%s\t%d\t%s\t%.2f' % (tool, n, kind, t), flush=True)


if __name__ == '__main__':
    main()
