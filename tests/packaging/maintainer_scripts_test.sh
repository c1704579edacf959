#!/bin/sh
# nbfocuser-alpaca's postinst and postrm with the system's account tools
# replaced by stubs over a list of their own, in a mount namespace whose
# /var/lib is a fresh tmpfs: purging removes the user and group nbfocuser
# only when the package made them. Needs root for the namespace (77 without).
#   maintainer_scripts_test.sh SOURCE_DIR
set -eu
source_dir=$1
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1; then
    echo "SKIP: needs root and unshare, for a /var/lib of the test's own"
    exit 77
fi
if [ "${NBF_IN_NAMESPACE:-}" != yes ]; then
    NBF_IN_NAMESPACE=yes exec unshare --mount --propagation private sh "$0" "$@"
fi
mount -t tmpfs tmpfs /var/lib
work=$(mktemp -d /var/lib/nbf-scripts-XXXXXX)

stubs=$work/bin
mkdir -p "$stubs"
# accounts: lines "passwd NAME" and "group NAME"; calls: what was run.
cat >"$stubs/getent" <<'STUB'
#!/bin/sh
grep -qx "$1 $2" "$NBF_ACCOUNTS"
STUB
cat >"$stubs/adduser" <<'STUB'
#!/bin/sh
for name; do :; done
grep -qx "passwd $name" "$NBF_ACCOUNTS" || echo "passwd $name" >>"$NBF_ACCOUNTS"
grep -qx "group $name" "$NBF_ACCOUNTS" || echo "group $name" >>"$NBF_ACCOUNTS"
STUB
for tool in deluser delgroup; do
    kind=passwd
    [ "$tool" = delgroup ] && kind=group
    cat >"$stubs/$tool" <<STUB
#!/bin/sh
for name; do :; done
echo "$tool \$name" >>"\$NBF_CALLS"
grep -vx "$kind \$name" "\$NBF_ACCOUNTS" >"\$NBF_ACCOUNTS.new" || true
mv "\$NBF_ACCOUNTS.new" "\$NBF_ACCOUNTS"
STUB
done
printf '#!/bin/sh\nexit 0\n' >"$stubs/udevadm"
chmod +x "$stubs"/*

status=0
# run CASE ACCOUNTS_BEFORE EXPECTED_CALLS EXPECTED_ACCOUNTS_AFTER
run() {
    rm -rf /var/lib/nbfocuser /var/lib/nbfocuser-alpaca
    export NBF_ACCOUNTS=$work/accounts NBF_CALLS=$work/calls
    printf '%s' "$2" | tr ',' '\n' | sed '/^$/d' >"$NBF_ACCOUNTS"
    : >"$NBF_CALLS"
    PATH=$stubs:$PATH sh "$source_dir/debian/nbfocuser-alpaca.postinst" configure
    # A second configure (a reinstall or an upgrade) changes nothing.
    PATH=$stubs:$PATH sh "$source_dir/debian/nbfocuser-alpaca.postinst" configure
    PATH=$stubs:$PATH sh "$source_dir/debian/nbfocuser-alpaca.postrm" remove
    PATH=$stubs:$PATH sh "$source_dir/debian/nbfocuser-alpaca.postrm" purge
    calls=$(tr '\n' ',' <"$NBF_CALLS")
    after=$(tr '\n' ',' <"$NBF_ACCOUNTS")
    if [ "$calls" != "$3" ] || [ "$after" != "$4" ]; then
        echo "FAIL: $1: called '$calls' (expected '$3'), left '$after' (expected '$4')" >&2
        status=1
    fi
    if [ -e /var/lib/nbfocuser-alpaca ]; then
        echo "FAIL: $1: the marker outlived the purge" >&2
        status=1
    fi
}

run "made by the package" "" "deluser nbfocuser,delgroup nbfocuser," ""
run "both there before" "passwd nbfocuser,group nbfocuser," "" "passwd nbfocuser,group nbfocuser,"
run "the group there before" "group nbfocuser," "deluser nbfocuser," "group nbfocuser,"
run "other accounts" "passwd astro,group astro," "deluser nbfocuser,delgroup nbfocuser," "passwd astro,group astro,"

umount /var/lib
[ "$status" -eq 0 ] && echo "maintainer scripts: ok"
exit "$status"
