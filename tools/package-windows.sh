#!/usr/bin/env bash
# Makes circuitcast-windows-x64.zip in build-win64-apps from what
# tools/build-windows.sh built: the relay, the viewer, the 32-bit plug-in and the Windows
# users' README (cmake/windows/README-Windows.txt), then checks that the zip
# holds exactly the files that README lists.
# Usage: tools/package-windows.sh   (after tools/build-windows.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
zip=build-win64-apps/circuitcast-windows-x64.zip
files=(build-win64-apps/relay/circuitcast-relay.exe build-win64-apps/viewer/app/Circuitcast.exe
       build-win32/plugin/CircuitcastPlugin.dll
       cmake/windows/README-Windows.txt)
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "package-windows: $file missing (run tools/build-windows.sh)" >&2; exit 1; }
done
rm -f "$zip"
python3 - "$zip" "${files[@]}" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for path in sys.argv[2:]:
        z.write(path, os.path.basename(path))
PY
python3 tests/windows/check_package.py "$zip" || exit 1
echo "package-windows: $zip"
