#!/usr/bin/python3
"""Prints, for every SVG picture of a file's preview pages, its view box and the box its drawing covers.

Usage: picture_boxes.py PAGE_TOOL FILE [UNIT... | all]
(PAGE_TOOL is tavix_preview_page; without units the flow page, or the first slide; `all`: every slide or
sheet, until the first one comes again)
One line a picture: unit, picture number, view box, drawing box, the drawing's share of the view box's
width and height, and its first texts. Shows a metafile whose drawing collapses to a corner.
"""
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_reports import drawn_pictures, picture_boxes  # noqa: E402


def main():
    tool, path = sys.argv[1:3]
    units = sys.argv[3:] or ['-']
    every = units == ['all']
    if every:
        units = [str(i) for i in range(10000)]
    pages = set()
    for unit in units:
        page = subprocess.run([tool, path] + ([] if unit == '-' else [unit]), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120).stdout.decode('utf-8', 'replace')
        digest = hashlib.sha1(page.encode()).hexdigest()
        if every and digest in pages:
            break  # past the last unit the page of the first one is written
        pages.add(digest)
        for n, svg in enumerate(drawn_pictures(page), 1):
            box = picture_boxes(svg)
            if box is None:
                print('%s\t%d\tno view box' % (unit, n))
                continue
            view, drawn, texts = box
            fmt = lambda b: ' '.join('%g' % round(v, 2) for v in b) if b else '-'
            share = ('%.3f x %.3f' % (drawn[2] / view[2] if view[2] else 0, drawn[3] / view[3] if view[3] else 0)
                     if drawn else '-')
            print('%s\t%d\t%s\t%s\t%s\t%s' % (unit, n, fmt(view), fmt(drawn), share, ' | '.join(texts[:3])[:60]))


if __name__ == '__main__':
    main()
