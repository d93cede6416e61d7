#!/usr/bin/python3
"""Time WebKitGTK loading the preview page of a text box holding one long
line without a space, its text not wrapped (a Word box's bodyPr
wrap="none" or mso-wrap-style:none, a slide box's WrapText 2) beside the
same box wrapped at its width.

Usage: xvfb-run -a /usr/bin/python3 unwrapped_box_load.py [--sizes N,N] [--kinds K,K] [--runs R]
           [--ppt-maker PATH] TOOL...
  TOOL       a tavix_preview_page binary (say, one built before a change and one after); each writes every page
  sizes      letters in the line (default 20000,200000,2000000)
  kinds      float (DrawingML, wrapSquare), front (DrawingML, wrapNone), vml (v:shape, absolute), ppt (a
             PowerPoint 97 slide's text box, WrapText 2 or not; needs --ppt-maker); default float,front,vml
  runs       loads of each page, the median is printed (default 1)
  ppt-maker  the bench's tavix_unwrapped_ppt, which writes the .ppt files
(needs the Debian packages python3-gi and gir1.2-webkit2-4.1)

A load is timed from asking for the page to the second animation frame
after its load event: parsing, style, layout and the first paint. Each
page is loaded in a new web view; a page that has not painted in 600 s
counts as that.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings
import zipfile

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

NS = (' xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
      ' xmlns:o="urn:schemas-microsoft-com:office:office"'
      ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
      ' xmlns:v="urn:schemas-microsoft-com:vml"'
      ' xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"'
      ' xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
      ' xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"'
      ' xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"')
TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
         'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
         'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName='
         '"/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.'
         'document.main+xml"/></Types>')
RELS = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
        '2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
SECT = ('<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440"'
        ' w:left="1440"/></w:sectPr>')


def box(kind, letters, wrapped):
    """The body: a paragraph, one that anchors the box, and one more."""
    text = '<w:txbxContent><w:p><w:r><w:t>' + 'x' * letters + '</w:t></w:r></w:p></w:txbxContent>'
    if kind == 'vml':
        shape = ('<w:pict><v:shape style="position:absolute;margin-left:0;margin-top:0;width:2in;height:1in;'
                 'mso-wrap-style:' + ('square' if wrapped else 'none') + ';mso-position-horizontal-relative:text;'
                 'mso-position-vertical-relative:text" filled="f" stroked="t"><v:textbox style="mso-fit-shape-to-'
                 'text:t">' + text + '</v:textbox></v:shape></w:pict>')
    else:
        wrap = '<wp:wrapSquare wrapText="bothSides"/>' if kind == 'float' else '<wp:wrapNone/>'
        shape = ('<w:drawing><wp:anchor distT="0" distB="0" distL="114300" distR="114300" simplePos="0"'
                 ' relativeHeight="5" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">'
                 '<wp:simplePos x="0" y="0"/>'
                 '<wp:positionH relativeFrom="column"><wp:posOffset>0</wp:posOffset></wp:positionH>'
                 '<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>'
                 '<wp:extent cx="1828800" cy="914400"/><wp:effectExtent l="0" t="0" r="0" b="0"/>' + wrap +
                 '<wp:docPr id="1" name="Text Box 1"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData uri='
                 '"http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:wsp><wps:cNvSpPr '
                 'txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="914400"/></a:xfrm>'
                 '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln w="6350"><a:solidFill>'
                 '<a:srgbClr val="000000"/></a:solidFill></a:ln></wps:spPr><wps:txbx>' + text + '</wps:txbx>'
                 '<wps:bodyPr wrap="' + ('square' if wrapped else 'none') + '" lIns="91440" tIns="45720" '
                 'rIns="91440" bIns="45720" anchor="t"><a:spAutoFit/></wps:bodyPr></wps:wsp></a:graphicData>'
                 '</a:graphic></wp:anchor></w:drawing>')
    return ('<w:p><w:r><w:t>Above the box.</w:t></w:r></w:p><w:p><w:r>' + shape + '</w:r></w:p>'
            '<w:p><w:r><w:t>Below the box.</w:t></w:r></w:p>' + SECT)


def write_docx(path, body):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', TYPES)
        z.writestr('_rels/.rels', RELS)
        z.writestr('word/document.xml', '<?xml version="1.0" encoding="UTF-8"?><w:document' + NS + '><w:body>' +
                   body + '</w:body></w:document>')


# Set on the page itself, so the time ends once it has been laid out and painted.
PAINTED = """
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
  document.title = 'painted ' + document.documentElement.scrollHeight;
})));
"""


def load_seconds(page, limit=600):
    win = Gtk.Window()
    win.set_default_size(1300, 1000)
    manager = WebKit2.UserContentManager()
    manager.add_script(WebKit2.UserScript(PAINTED, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                          WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(manager)
    win.add(view)
    win.show_all()
    done = {'at': None}

    def titled(v, _):
        if (v.get_title() or '').startswith('painted'):
            done['at'] = time.monotonic()
            Gtk.main_quit()

    def give_up():
        Gtk.main_quit()
        return False

    view.connect('notify::title', titled)
    timer = GLib.timeout_add_seconds(limit, give_up)
    start = time.monotonic()
    view.load_uri('file://' + page)
    Gtk.main()
    if done['at'] is not None:
        GLib.source_remove(timer)
    win.destroy()
    while Gtk.events_pending():
        Gtk.main_iteration()
    return (done['at'] or time.monotonic()) - start, done['at'] is not None


def main():
    warnings.simplefilter('ignore', DeprecationWarning)
    ap = argparse.ArgumentParser()
    ap.add_argument('--sizes', default='20000,200000,2000000')
    ap.add_argument('--kinds', default='float,front,vml')
    ap.add_argument('--runs', type=int, default=1)
    ap.add_argument('--ppt-maker')
    ap.add_argument('tools', nargs='+')
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(',')]
    kinds = args.kinds.split(',')
    print('load average: %.1f %.1f %.1f' % os.getloadavg(), flush=True)
    print('tool\tkind\tletters\tbox\tpage KiB\tload s', flush=True)
    with tempfile.TemporaryDirectory(prefix='unwrapped-box-') as tmp:
        for letters in sizes:
            for kind in kinds:
                for wrapped in (False, True):
                    how = 'wrapped' if wrapped else 'none'
                    docx = os.path.join(tmp, '%s-%d-%s.%s' % (kind, letters, how, 'ppt' if kind == 'ppt' else 'docx'))
                    if kind == 'ppt':
                        subprocess.run([args.ppt_maker, docx, str(letters), how], check=True)
                    else:
                        write_docx(docx, box(kind, letters, wrapped))
                    for n, tool in enumerate(args.tools):
                        page = docx + '.%d.html' % n
                        with open(page, 'wb') as out:
                            subprocess.run([tool, docx], stdout=out, check=True)
                        times, ok = [], True
                        for _ in range(args.runs):
                            t, painted = load_seconds(page)
                            times.append(t)
                            ok = ok and painted
                        print('%s\t%s\t%d\t%s\t%.0f\t%.2f%s' % (
                            tool, kind, letters, 'wrapped' if wrapped else 'not wrapped',
                            os.path.getsize(page) / 1024, statistics.median(times), '' if ok else ' (not painted)'),
                            flush=True)
    print('load average: %.1f %.1f %.1f' % os.getloadavg(), flush=True)


if __name__ == '__main__':
    sys.exit(main())
