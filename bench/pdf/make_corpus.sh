#!/usr/bin/env bash
# Builds the PDF corpus of tavix_pdf_bench in OUT_DIR (default build/pdf-corpus):
# LibreOffice renderings of the text and HTML documents under /usr/share/doc
# (several of hundreds of pages), synthetic PDFs with varied fonts and
# encodings, and qpdf rewrites of some of them (object streams, AES-256 with
# an empty user password).
#
# Needs: libreoffice-writer (soffice), qpdf, python3; the bench itself needs
# pdftotext (poppler-utils). None of these are needed by the tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-build/pdf-corpus}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for tool in soffice qpdf python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see the header of $0)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/txt" "$work/html" "$work/profile"

# Plain text: copyright files of every size, and long concatenations.
i=0
for f in $(ls -S /usr/share/doc/*/copyright | awk 'NR % 8 == 1' | head -n 110); do
  cp "$f" "$work/txt/copyright_$(printf %03d $i).txt"
  i=$((i + 1))
done
for n in 1 2 3 4 5 6; do
  ls /usr/share/doc/*/copyright | awk -v n=$n 'NR % 6 == n % 6' | head -n $((60 * n)) | xargs cat \
    > "$work/txt/long_$n.txt"
done
# HTML manuals rendered by Writer/Web.
i=0
for f in $(ls /usr/share/doc/*/*.html /usr/share/doc/*/*/*.html 2>/dev/null | head -n 50); do
  cp "$f" "$work/html/manual_$(printf %03d $i).html"
  i=$((i + 1))
done

soffice_args=(--headless "-env:UserInstallation=file://$work/profile" --convert-to pdf --outdir "$out")
soffice "${soffice_args[@]}" "$work"/txt/*.txt >/dev/null 2>&1 || true
soffice "${soffice_args[@]}" "$work"/html/*.html >/dev/null 2>&1 || true

python3 "$here/synthetic.py" "$out"

# qpdf rewrites of a few documents.
i=0
for f in $(ls "$out"/copyright_*.pdf | head -n 20); do
  qpdf --object-streams=generate "$f" "$out/objstm_$(basename "$f")" || true
  if [ $i -lt 10 ]; then
    qpdf --encrypt "" owner 256 -- "$f" "$out/aes_$(basename "$f")" || true
  fi
  i=$((i + 1))
done
echo "$(ls "$out"/*.pdf | wc -l) PDF files in $out"
