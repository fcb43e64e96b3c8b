#!/usr/bin/env bash
# Each room of the source tree includes only itself and the rooms below it; a room's
# includes from any other room are listed with the file that has them.
set -u
top=${1:?usage: check_includes.sh SOURCE_DIR}
cd "$top" || exit 2

declare -A below=(
  [platform]=""
  [raster]="platform"
  [pictures]="raster platform"
  [tiff]="pictures raster platform"
  [icons]="raster platform"
  [env]="platform"
  [ui]="env platform"
  [core]="icons tiff pictures raster ui env platform"
  [app]="core icons tiff pictures raster ui env platform"
  [cli]="core icons tiff pictures raster env platform"
)

status=0
for room in "${!below[@]}"; do
  [ -d "$room" ] || continue
  allowed=" $room ${below[$room]} "
  while IFS= read -r line; do
    file=${line%%:*}
    included=${line#*#include \"}
    target=${included%%/*}
    # Only the rooms count; system headers and the room's own folder names do not.
    [ -n "${below[$target]+set}" ] || continue
    case "$allowed" in
      *" $target "*) ;;
      *) echo "$file includes $target/: $room may include only$(printf ' %s/' $room ${below[$room]})"; status=1 ;;
    esac
  done < <(grep -rHE '^#include "[a-z_]+/' --include='*.cpp' --include='*.h' "$room")
done
exit $status
