#!/bin/sh
set -eu
PID=4242
DMG='/Users/o'"'"'brien/Library/Application Support/orbitnest/updates/orbitnest-1.2.0.dmg'
TARGET_APP='/Applications/orbitnest.app'
SELF_SCRIPT='/tmp/orbitnest-updater-4242.sh'

i=0
while kill -0 "$PID" 2>/dev/null && [ "$i" -lt 60 ]; do
    sleep 0.5
    i=$((i + 1))
done

MNT="$(mktemp -d /tmp/orbitnest-mnt.XXXXXX)"
STAGE_NEW="${TARGET_APP}.new"
BACKUP_APP="${TARGET_APP}.bak"

cleanup() {
    /usr/bin/hdiutil detach "$MNT" -force >/dev/null 2>&1 || true
    rmdir "$MNT" >/dev/null 2>&1 || true
    rm -f "$SELF_SCRIPT" >/dev/null 2>&1 || true
}
trap cleanup EXIT

/usr/bin/hdiutil attach -nobrowse -readonly -mountpoint "$MNT" "$DMG" >/dev/null
if [ ! -x "$MNT/orbitnest.app/Contents/MacOS/orbitnest" ]; then
    echo "orbitnest updater: mounted DMG missing orbitnest.app executable" >&2
    exit 1
fi

rm -rf "$STAGE_NEW" "$BACKUP_APP"
/usr/bin/ditto "$MNT/orbitnest.app" "$STAGE_NEW"

if [ -d "$TARGET_APP" ]; then
    mv "$TARGET_APP" "$BACKUP_APP"
fi

if ! mv "$STAGE_NEW" "$TARGET_APP"; then
    if [ -d "$BACKUP_APP" ] && [ ! -d "$TARGET_APP" ]; then
        mv "$BACKUP_APP" "$TARGET_APP" || true
    fi
    exit 1
fi

rm -rf "$BACKUP_APP"
/usr/bin/xattr -dr com.apple.quarantine "$TARGET_APP" >/dev/null 2>&1 || true
/usr/bin/hdiutil detach "$MNT" -force >/dev/null 2>&1 || true
rm -f "$DMG" >/dev/null 2>&1 || true
/usr/bin/open -a "$TARGET_APP"
