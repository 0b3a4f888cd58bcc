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
pages=('{FF45EA23-6592-4865-ACC9-264848EBE762}' '{BF08025F-FCC0-437C-BF1F-FF98071DAA17}'
       '{9E55C2E1-D6A9-42F5-919D-669C35BD0801}' '{C1B75335-6ACB-4035-BBF1-8A1715795A40}')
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
