#!/usr/bin/env bash
# Renders the program's icons into app/images: the Breeze icons listed in
# breeze.map and the drawings in drawn/ (our own, in Breeze's style, where the
# theme has no fitting icon). The rendered files are kept in the repository, so
# a build needs neither the theme nor the renderer; run this again after a
# change to the list or to a drawing.
# Needs: breeze-icon-theme, librsvg2-bin (rsvg-convert), imagemagick (for .ico).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
images="$here/../../app/images"
breeze="${BREEZE_DIR:-/usr/share/icons/breeze}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

render() { # source target size
  local src="$1" target="$2" size="$3"
  mkdir -p "$(dirname "$target")"
  rsvg-convert -w "$size" -h "$size" -f png "$src" -o "$tmp/icon.png"
  case "$target" in
    *.ico) convert "$tmp/icon.png" "$target" ;;
    *) cp "$tmp/icon.png" "$target" ;;
  esac
}

while read -r target source size; do
  case "$target" in ''|'#'*) continue ;; esac
  [ -e "$breeze/$source" ] || { echo "missing Breeze icon: $source" >&2; exit 1; }
  render "$breeze/$source" "$images/$target" "$size"
done < "$here/breeze.map"

(cd "$here/drawn" && find . -name '*.svg' | sort) | while read -r drawing; do
  drawing="${drawing#./}"
  size="$(sed -n 's/.*<svg[^>]* width="\([0-9]*\)".*/\1/p' "$here/drawn/$drawing" | head -1)"
  render "$here/drawn/$drawing" "$images/${drawing%.svg}.png" "${size:-16}"
done

# The theme's licence travels with its icons.
{
  echo "The icons below this folder come from the Breeze icon theme (KDE),"
  echo "as packaged by Debian (breeze-icon-theme), rendered to PNG/ICO, except"
  echo "the ones drawn for this program in the theme's style (component kinds,"
  echo "move-inside feedback), which are under the same licence."
  echo "Breeze: Copyright 2014 Uri Herrera <uri_herrera@nitrux.in> and others,"
  echo "licensed under the GNU Lesser General Public License version 3 or later."
  echo "The full texts of the LGPL-3 and of the GPL-3 it builds on follow."
  echo
  echo "===================================================================="
  cat /usr/share/common-licenses/LGPL-3
  echo
  echo "===================================================================="
  cat /usr/share/common-licenses/GPL-3
} > "$images/icons/COPYING.Breeze.txt"
echo "icons rendered into $images"
