#!/usr/bin/env bash
# regsvr32 with kolvar_ocx.dll in the test prefix, and the keys it owns
# (the control's, an embeddable one's, its type library's, its pages'):
#   registration.sh register|unregister WINE_RUN DLL
# register: registers it and checks that every key is there.
# unregister: unregisters it and checks that none is left, in the machine's
# classes or the user's.
set -euo pipefail
action=$1 wine_run=$2 dll=$3
clsid='{6884D016-F4D3-4A10-92EC-63901A670E0F}'
libid='{91B8B311-B02B-4836-9199-14C86E0EE8F2}'
iid='{396BD86A-6B45-4267-961C-276B452D4590}'
diid='{6C47C334-2509-4DFC-A2DA-D02E74B429AA}'
# The four property pages, served by the same DLL.
pages=('{E9675C9D-EA63-4342-A8A1-7D450BDCC8E6}' '{26A06191-01CB-45A6-967C-C54A6E0E7974}'
       '{2A456849-673D-4DD7-B213-743F0E36098F}' '{4B9A9F3A-F85B-41EE-82B8-D08C3583E758}')
keys=("CLSID\\$clsid" 'Kolvar.Kolvar' 'Kolvar.Kolvar.1' "TypeLib\\$libid"
      "Interface\\$iid" "Interface\\$diid" "CLSID\\$clsid\\Control"
      "CLSID\\$clsid\\MiscStatus\\1" "CLSID\\$clsid\\Verb\\1")
for page in "${pages[@]}"; do keys+=("CLSID\\$page\\InprocServer32"); done
present() {
  "$wine_run" reg query "$1" > /dev/null 2>&1
}
case $action in
  register)
    "$wine_run" regsvr32 /s "Z:$dll"
    for key in "${keys[@]}"; do
      present "HKCR\\$key" || { echo "missing after regsvr32: HKCR\\$key" >&2; exit 1; }
    done
    server=$("$wine_run" reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel)
    grep -q 'Apartment' <<< "$server" || { echo "ThreadingModel is not Apartment" >&2; exit 1; }
    echo "registered: ${keys[*]}"
    ;;
  unregister)
    "$wine_run" regsvr32 /s /u "Z:$dll"
    left=0
    for key in "${keys[@]}"; do
      for root in 'HKLM\Software\Classes' 'HKCU\Software\Classes'; do
        if present "$root\\$key"; then
          echo "left after regsvr32 /u: $root\\$key" >&2
          left=1
        fi
      done
    done
    [ "$left" = 0 ] && echo "unregistered: no key left"
    exit "$left"
    ;;
esac
