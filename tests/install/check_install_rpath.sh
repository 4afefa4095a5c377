#!/usr/bin/env bash
# Installs the program into a temporary folder and checks that nothing in it looks for libraries in the build
# folder: every run path is $ORIGIN-relative, and the installed program's libraries resolve inside the install.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

status=0
for file in "$prefix"/quellaborne_desktop "$prefix"/data/*.so; do
  paths=$(readelf -d "$file" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
  IFS=: read -r -a entries <<<"$paths"
  for entry in "${entries[@]}"; do
    case "$entry" in
      '$ORIGIN' | '$ORIGIN/'*) ;;
      *) echo "$(basename "$file") has the run path entry '$entry'"; status=1 ;;
    esac
  done
done
for library in app.so libmorvantis_app_core.so libmorvantis_platform.so libmorvantis_platform_ui.so; do
  [ -f "$prefix/data/$library" ] || { echo "data/$library is not installed"; status=1; }
done
[ -f "$prefix/data/assets/images/morvantis_logo.jpg" ] || { echo "the assets are not installed"; status=1; }
if ldd "$prefix/data/app.so" | grep -F "$build_dir"; then
  echo "app.so resolves a library from the build folder"; status=1
fi
exit $status
